// The Xlib window's end when its display goes away, through Xlib's error handlers.
#include <X11/Xlib.h>

#include "screens/window_parts.hpp"

namespace {

int on_x_connection_lost(Display*)
{
    display_went_away(nullptr);
}

// Once the window is open, the viewer's requests fail only when the window or the display
// has gone: a window destroyed by another client, say.
int on_x_error(Display* display, XErrorEvent* error)
{
    char reason[128];
    XGetErrorText(display, error->error_code, reason, sizeof reason);
    display_went_away(reason);
}

} // namespace

void end_when_the_display_goes_away()
{
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
}
