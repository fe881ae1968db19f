// The Wayland window's parts: the window itself (wayland_window.cpp) and the two ways of making
// its surface a toplevel with a frame, one where the compositor draws the frame, or where none
// can be had, no frame (xdg_toplevel.cpp), and one where libdecor draws it
// (libdecor_toplevel.cpp).
#pragma once

#include <wayland-client.h>

#include <memory>
#include <string>

#include "screens/window.hpp"

// The longest side of the window's buffer, in the output's pixels: the largest texture of most
// GPUs, which a compositor drawing with one takes at most, and 1 GiB at 4 bytes a pixel, which
// a wl_shm pool holds. A window that the compositor sizes beyond it is drawn at a lower scale,
// then at this size.
inline constexpr int longest_buffer_side = 16384;

// What a toplevel tells the window of the compositor's wishes.
class toplevel_events {
public:
    // The compositor has sized the window (0 for a side it leaves to the window) and awaits
    // a buffer of that size on the surface.
    virtual void configured(int width, int height) = 0;
    // The user has asked the window to close.
    virtual void close_asked() = 0;

protected:
    ~toplevel_events() = default;
};

// A wl_surface as a toplevel window with a title and a frame.
class wayland_toplevel {
public:
    virtual ~wayland_toplevel() = default;
    // Maps the window; the compositor's first configure follows. The mapping may go on after
    // the call, until the first dispatch; the connection's requests may be sent meanwhile.
    virtual void map() = 0;
    // Waits up to timeout_ms (-1: for good) for events and handles those that have come;
    // false when the connection is lost.
    virtual bool dispatch(int timeout_ms) = 0;
};

// The globals of the compositor that a toplevel is made of.
struct shell_globals {
    wl_display* display;
    wl_registry* registry;
    // The names of xdg_wm_base and of the decoration manager, 0 for one the compositor lacks.
    uint32_t wm_base_name, decoration_manager_name;
};

// Sends the requests that are queued, waits up to timeout_ms (-1: for good) for events and
// handles those that have come; false when the connection is lost.
bool dispatch_within(wl_display* display, int timeout_ms);

// The toplevel by xdg-shell alone: the compositor draws the frame where it offers to (a
// decoration manager); without one, the window has no frame.
std::unique_ptr<wayland_toplevel> xdg_toplevel_with_frame(const shell_globals& globals, wl_surface* surface,
                                                          const std::string& title, toplevel_events& events);
// The toplevel with libdecor drawing the frame, for a compositor that draws none.
std::unique_ptr<wayland_toplevel> libdecor_toplevel(wl_display* display, wl_surface* surface,
                                                    const std::string& title, toplevel_events& events);

