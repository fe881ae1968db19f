// What the two ways of showing the window share: the title, the 4:3 area, the pace of the
// drawing, the screen's colours, and the end when the display goes away.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "programs/window_screen.hpp"

// A VGA monitor shows the 200 rows over the height that 240 would take at square pixels.
inline constexpr int shown_width = frame_width;
inline constexpr int shown_height = frame_height * 6 / 5;
// The window opens at twice that size, the shape of a 640 x 480 screen.
inline constexpr int window_scale = 2;
// The screen is drawn at most once a frame of a 60 Hz display while the run writes it.
inline constexpr uint64_t draw_interval_ms = 16;

// The window's title for the picture called name, every control character and stray byte
// escaped, and with ascii_only every byte above 127 too.
std::string window_title(const std::string& name, bool ascii_only);

// Where the 4:3 screen lies in a window of width x height: as large as fits, in the middle.
struct window_area {
    int x, y, width, height;
};
window_area letterboxed(int width, int height);

// The colour of each DAC register as 0x00RRGGBB.
void dac_colours(const hosted_vga_state& vga, uint32_t (&colours)[dac_registers]);

// The time in milliseconds, for the pace of the drawing.
uint64_t milliseconds_now();

// How both windows follow the run: a set of mode 13h opens the window, and each change of the
// screen draws it, at most once every draw_interval_ms; wait_for_key draws the end.
class paced_window : public window_screen {
public:
    void mode_set(uint8_t mode) final
    {
        if (mode != mode_13h) return;
        open();
        draw_soon();
    }
    void dac_set(uint8_t, uint16_t, const uint8_t*) final { draw_soon(); }
    void frame_written(uint16_t, uint16_t) final { draw_soon(); }

protected:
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

// Has the X server's going away (xkill, the server ended) or the window's destruction by
// another client end vgaview with one line and return code 1, as Xlib's own handler returns
// 1, since the viewer did not end by itself.
void end_when_the_display_goes_away();
[[noreturn]] void display_went_away(const char* reason);

// The window drawn with Xlib, where DISPLAY names a display whose screen takes 24-bit colour;
// none otherwise.
std::unique_ptr<window_screen> xlib_window(const std::string& name);
