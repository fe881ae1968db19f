// vgaview NAME: shows the picture file NAME as the MS-DOS viewer leaves it on a VGA screen.
#include <unistd.h>

#include "platform/hosted/hosted.hpp"
#include "programs/terminal_screen.hpp"

int main(int argc, char** argv)
{
    const int code = run_viewer(argc - 1, argv + 1);
    // No words leave the screen as it was: nothing to show.
    if (hosted_vga.mode == mode_13h && isatty(STDOUT_FILENO)) show_in_terminal(hosted_vga, STDOUT_FILENO);
    return code;
}
