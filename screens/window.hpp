#pragma once

#include <memory>
#include <string>

#include "platform/observer.hpp"
#include "vga/vga.hpp"

// The VGA monitor as a window, watching the run: it opens when the viewer sets mode 13h and
// shows the frame through the DAC as the run writes them, 320 x 200 pixels at the 4:3 shape
// of a VGA monitor, scaled sharp to fit the window, with black bars where the window's shape
// differs.
class window_screen : public service_observer {
public:
    // A window on the desktop's display that shows vga, for the picture called name: on the
    // Wayland display that WAYLAND_DISPLAY names, else on the X display that DISPLAY names.
    // None when there is no display to open it on; why then says why, as words that follow
    // "no screen to show the picture on: ".
    static std::unique_ptr<window_screen> on_display(const vga_state& vga, const std::string& name, std::string& why);
    virtual ~window_screen() = default;

    // Whether the window is open.
    virtual bool showing() const = 0;
    // Draws the screen as the run left it, then waits for a key or the window's close.
    virtual void wait_for_key() = 0;
};
