#pragma once

#include "vga/vga.hpp"

// Draws the mode 13h screen on the terminal at fd: as wide as the terminal and above its last
// line, 4:3 like a VGA monitor, in the best that the terminal is known to speak: kitty or sixel
// graphics, else character cells in true colour, 256 or 16 colours, or plain ASCII shapes for a
// terminal without colour (or NO_COLOR). A signal that ends the process while it draws leaves
// the terminal as it was found. Without the memory to draw, it says so in one line on stderr.
void show_in_terminal(const vga_state& vga, int fd);
