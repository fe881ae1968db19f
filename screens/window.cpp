#include "screens/window.hpp"

#include <stdlib.h>

#include "screens/screen_modules.hpp"

namespace {

bool names(const char* variable)
{
    const char* value = getenv(variable);
    return value != nullptr && *value != 0;
}

// Whether a Wayland display is named that libwayland can reach: a relative socket name lies
// in XDG_RUNTIME_DIR, and without that folder libwayland prints a complaint of its own.
bool names_wayland_display()
{
    if (!names("WAYLAND_DISPLAY")) return false;
    const char* runtime_folder = getenv("XDG_RUNTIME_DIR");
    return getenv("WAYLAND_DISPLAY")[0] == '/' || (runtime_folder != nullptr && runtime_folder[0] == '/');
}

} // namespace

std::unique_ptr<window_screen> window_screen::on_display(const std::string& name)
{
    // The module of a display is loaded only where the environment names one.
    if (names_wayland_display())
        if (std::unique_ptr<window_screen> window = window_of_module("vgaview-wayland.so", name)) return window;
    if (names("DISPLAY")) return window_of_module("vgaview-xlib.so", name);
    return nullptr;
}
