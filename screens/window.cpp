#include "screens/window.hpp"

#include "screens/window_parts.hpp"

std::unique_ptr<window_screen> window_screen::on_display(const std::string& name)
{
    if (std::unique_ptr<window_screen> window = xlib_window(name)) return window;
    return sdl_window(name);
}
