// The Xlib window as a module of its own.
#include "screens/screen_modules.hpp"
#include "screens/window_parts.hpp"

extern "C" window_screen* vgaview_window(const char* name)
{
    return xlib_window(name).release();
}
