// vgaview NAME: shows the picture file NAME as the MS-DOS viewer leaves it on a VGA screen:
// in a window when there is a display, else in the terminal; VGAVIEW_SCREEN=window or
// VGAVIEW_SCREEN=terminal chooses one of them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/escaped.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "screens/screen_modules.hpp"
#include "screens/window.hpp"
#include "vga/vga.hpp"

namespace {

enum class screen_choice { any, window, terminal };

// The screen that VGAVIEW_SCREEN asks for; any where it is unset or empty, and where it names
// no screen, which one line says.
screen_choice chosen_screen()
{
    const char* value = getenv("VGAVIEW_SCREEN");
    if (value == nullptr || *value == 0) return screen_choice::any;
    if (strcmp(value, "window") == 0) return screen_choice::window;
    if (strcmp(value, "terminal") == 0) return screen_choice::terminal;
    fprintf(stderr, "vgaview: VGAVIEW_SCREEN=\"%s\" is neither window nor terminal, and is not heeded\n",
            escaped(value).c_str());
    return screen_choice::any;
}

} // namespace

int main(int argc, char** argv)
{
    const int word_count = argc - 1;
    // No words leave the screen as it was: no window opens for them.
    const screen_choice choice = word_count > 0 ? chosen_screen() : screen_choice::any;
    std::string why = "VGAVIEW_SCREEN=terminal asks for no window";
    const std::unique_ptr<window_screen> window =
        word_count > 0 && choice != screen_choice::terminal
            ? window_screen::on_display(memory_vga, command_line_name(word_count, argv + 1), why)
            : nullptr;
    service_watcher = window.get();
    const int code = run_viewer(word_count, argv + 1);
    service_watcher = nullptr;

    if (memory_vga.mode != mode_13h) return code;
    if (window && window->showing())
        window->wait_for_key();
    else if (choice == screen_choice::window)
        fprintf(stderr, "vgaview: no window to show the picture in: %s\n", why.c_str());
    else if (isatty(STDOUT_FILENO))
        show_through_terminal_module(memory_vga, STDOUT_FILENO);
    else
        fprintf(stderr, "vgaview: no screen to show the picture on: %s, and standard output is not a terminal\n",
                why.c_str());
    return code;
}
