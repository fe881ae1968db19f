// The screens as shared objects of their own, loaded as vgaview comes to show on them: a run
// then loads only the libraries of the screen that it uses (Xlib, libwayland, or chafa and
// GLib), and a run with no screen loads none of them. Each module is found through the
// executable's run path: beside it in the build folder, in its library folder once installed.
// Each is handed the VGA state that it shows, and the executable exports nothing to them.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>

#include "screens/window.hpp"

// What each window module exports: its window showing vga, for the picture called name, or
// null where it opens none, with the reason in why (why_size bytes, ended by a zero).
extern "C" window_screen* vgaview_window(const vga_state* vga, const char* name, char* why, size_t why_size);
// What the terminal module exports: show_in_terminal.
extern "C" void vgaview_terminal(const vga_state* vga, int fd);

// The window of the module file called module ("vgaview-xlib.so"), or none, with the reason
// in why.
std::unique_ptr<window_screen> window_of_module(const char* module, const vga_state& vga, const std::string& name,
                                                std::string& why);

// Draws the screen on the terminal at fd through the terminal module; false when the module
// does not load, which it says in one line.
bool show_through_terminal_module(const vga_state& vga, int fd);
