#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "cycles/colour_cycles.hpp"
#include "cycles/cycle_turn.hpp"
#include "vga/vga.hpp"

// The mode 13h screen with its colours cycled over the turn, as an animated PNG (APNG) that
// plays for ever. Its first frame, the one that a reader of still PNGs shows, is the screen as
// it is. Each frame's pixels are exactly the colours that the DAC would show: with the 256 DAC
// colours as the palette and each pixel the register whose colour it shows, or, where a range
// brings colours of its own, in 8-bit red, green and blue (its colours as the 6-bit DAC holds
// them). A frame holds only the rectangle that changed since the one before. False, with the
// reason, when it cannot be encoded.
bool encode_cycle_png(const vga_state& vga, const colour_cycles& cycles, const cycle_turn& turn,
                      std::vector<uint8_t>& png, std::string& error);

// Whether a PNG that starts with these bytes (png_screen_header_size of them) could be one of
// these: the signature and an IHDR of 320 x 200 pixels of 8 bits, from a palette or in red,
// green and blue.
bool is_cycle_png(const uint8_t* header);
