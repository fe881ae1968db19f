#pragma once

#include "platform/hosted/hosted.hpp"

// Draws the mode 13h screen on the terminal at fd with character cells: as wide as the
// terminal, 4:3 like a VGA monitor, in true colour where the terminal has it.
void show_in_terminal(const hosted_vga_state& vga, int fd);
