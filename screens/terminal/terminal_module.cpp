// The terminal's drawing as a module of its own.
#include "screens/screen_modules.hpp"
#include "screens/terminal/terminal.hpp"

extern "C" void vgaview_terminal(const vga_state* vga, int fd)
{
    show_in_terminal(*vga, fd);
}
