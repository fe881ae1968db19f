// paced_window, the base of the Xlib and the Wayland windows.
#pragma once

#include <stdint.h>

#include "screens/window.hpp"
#include "screens/window_parts.hpp"

// How both windows follow the run: a set of mode 13h opens the window, and each change of the
// screen draws it, at most once every draw_interval_ms; wait_for_key draws the end.
class paced_window : public window_screen {
public:
    explicit paced_window(const vga_state& shown_vga) : vga(shown_vga) {}

    void mode_set(uint8_t mode) final
    {
        if (mode != mode_13h) return;
        open();
        draw_soon();
    }
    void dac_set(uint8_t, uint16_t, const uint8_t*) final { draw_soon(); }
    void frame_written(uint16_t, uint16_t) final { draw_soon(); }

protected:
    // The VGA that the window shows.
    const vga_state& vga;

    // Opens the window unless it is open already.
    virtual void open() = 0;
    // Draws the screen now.
    virtual void draw() = 0;
    // Starts the interval before the next drawing: after each drawing, and at the opening, so
    // that a short run is drawn once, as it ends, and a long one a 60 Hz frame after.
    void drawn() { drawn_at = milliseconds_now(); }

private:
    void draw_soon()
    {
        if (milliseconds_now() - drawn_at >= draw_interval_ms) draw();
    }

    uint64_t drawn_at = 0;
};
