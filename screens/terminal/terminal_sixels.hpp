#pragma once

#include <string>

#include "vga/vga.hpp"

// The mode 13h screen as a sixel image, "ESC P ... q" to "ESC \", over columns x rows cells
// of cell_width x cell_height pixels from the start of the cursor's line, with the cursor at
// the start of the line under it afterwards, in any terminal. Each pixel is the frame pixel
// under its middle, in the colours of the DAC itself, so that the terminal gets the picture's
// colours and no blend of them, as near as the whole percent of a sixel colour comes. Empty
// when libsixel cannot have the memory for it.
std::string sixels_in_cells(const vga_state& vga, int columns, int rows, int cell_width, int cell_height);
