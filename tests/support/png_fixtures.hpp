// The PNG files that the tests of vgaview-make give it, built by hand where a test needs what
// no encoder writes: a huge picture in a small file, a chosen IDAT.
#pragma once

#include <stdint.h>

#include <vector>

using bytes = std::vector<uint8_t>;

// A PNG of w x h pixels of 8 bits a sample, of the colour type given (0 grey, 2 RGB, 6 RGBA),
// whose IDAT holds packed.
bytes png_file(uint32_t w, uint32_t h, const bytes& packed, uint8_t colour_type = 2);

// A PNG of rows (each behind its filter byte) packed with zlib.
bytes packed_png(uint32_t w, uint32_t h, const bytes& rows, uint8_t colour_type = 2);
