#pragma once

#include "platform/hosted/hosted.hpp"

// Draws the mode 13h screen on the terminal at fd: as wide as the terminal, 4:3 like a VGA
// monitor, in the best that the terminal is known to speak: kitty or sixel graphics, else
// character cells in true colour or 256 colours.
void show_in_terminal(const hosted_vga_state& vga, int fd);
