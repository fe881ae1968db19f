// The Xlib window as a module of its own.
#include "programs/screen_modules.hpp"
#include "programs/window_parts.hpp"

extern "C" window_screen* vgaview_window(const char* name)
{
    return xlib_window(name).release();
}
