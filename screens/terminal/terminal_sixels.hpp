#pragma once

#include <string>

#include "vga/vga.hpp"

// The mode 13h screen as a sixel image of width x height pixels, "ESC P ... q" to "ESC \":
// each pixel the frame pixel under its middle, in the colours of the DAC itself, so that
// the terminal gets the picture's colours and no blend of them, as near as the whole
// percent of a sixel colour comes. Empty when libsixel cannot have the memory for it.
std::string sixel_drawing(const vga_state& vga, int width, int height);
