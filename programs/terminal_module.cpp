// The terminal's drawing as a module of its own.
#include "programs/screen_modules.hpp"
#include "programs/terminal_screen.hpp"

extern "C" void vgaview_terminal(const hosted_vga_state* vga, int fd)
{
    show_in_terminal(*vga, fd);
}
