// The picture between vgaview-make's steps: first as colours on the 320 x 200 screen, then as
// the register numbers and DAC colours that the viewer is to show.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <vector>

#include "video/video.hpp"

// The screen's pixels as red, green, blue and alpha bytes, row after row.
inline constexpr size_t rgba_screen_size = size_t{frame_size} * 4;
using rgba_screen = std::vector<uint8_t>;

// The DAC's 256 registers of red, green and blue, 6 bits each.
using dac_table = std::array<uint8_t, dac_table_size>;

// The screen as register numbers with the colours that they stand for. versions holds one
// or more frames of frame_size register numbers for the same DAC, best first: the picture
// as asked for (dithered, say), then a version that packs smaller (undithered). Each row of
// the file may be taken from any of them.
struct indexed_screen {
    dac_table dac{};
    std::vector<uint8_t> registers; // those that the pixels may take, for a version made later
    std::vector<std::vector<uint8_t>> versions;
};
