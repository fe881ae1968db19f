// vgaview NAME: shows the picture file NAME as the MS-DOS viewer leaves it on a VGA screen:
// in a window when there is a display, else in the terminal.
#include <stdio.h>
#include <unistd.h>

#include <memory>

#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "screens/screen_modules.hpp"
#include "screens/window.hpp"
#include "vga/vga.hpp"

int main(int argc, char** argv)
{
    const int word_count = argc - 1;
    // No words leave the screen as it was: no window opens for them.
    const std::unique_ptr<window_screen> window =
        word_count > 0 ? window_screen::on_display(command_line_name(word_count, argv + 1)) : nullptr;
    service_watcher = window.get();
    const int code = run_viewer(word_count, argv + 1);
    service_watcher = nullptr;

    if (memory_vga.mode != mode_13h) return code;
    if (window && window->showing())
        window->wait_for_key();
    else if (isatty(STDOUT_FILENO))
        show_through_terminal_module(memory_vga, STDOUT_FILENO);
    else
        fputs("vgaview: no screen to show the picture on: no display for a window, and standard output is not a "
              "terminal\n",
              stderr);
    return code;
}
