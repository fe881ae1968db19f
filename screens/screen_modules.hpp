// The screens as shared objects of their own, loaded as vgaview comes to show on them: a run
// then loads only the libraries of the screen that it uses (Xlib, libwayland, or chafa and
// GLib), and a run with no screen loads none of them. Each module is found through the
// executable's run path: beside it in the build folder, in its library folder once installed.
#pragma once

#include <memory>
#include <string>

#include "screens/window.hpp"

// What each window module exports: its window for the picture called name, or null where it
// finds no display to open it on.
extern "C" window_screen* vgaview_window(const char* name);
// What the terminal module exports: show_in_terminal.
extern "C" void vgaview_terminal(const vga_state* vga, int fd);

// The window of the module file called module ("vgaview-xlib.so"), or none. A module that does
// not load says so in one line.
std::unique_ptr<window_screen> window_of_module(const char* module, const std::string& name);

// Draws the screen on the terminal at fd through the terminal module; false when the module
// does not load, which it says in one line.
bool show_through_terminal_module(const vga_state& vga, int fd);
