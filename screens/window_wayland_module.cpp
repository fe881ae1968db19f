// The Wayland window as a module of its own.
#include "screens/screen_modules.hpp"
#include "screens/window_wayland.hpp"

extern "C" window_screen* vgaview_window(const char* name)
{
    return wayland_window(name).release();
}
