#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "cycles/colour_cycles.hpp"
#include "cycles/cycle_turn.hpp"
#include "vga/vga.hpp"

// The longest that a frame lasts: 65535 hundredths of a second, the most that a frame's
// delay holds to the hundredth. Every reader takes it (ffmpeg's count of a frame's time
// overflows past 21,474 s).
inline constexpr uint64_t longest_cycle_frame_ms = 655350;

// The mode 13h screen with its colours cycled over the turn, as an animated PNG (APNG) that
// plays for ever. Its first frame, the one that a reader of still PNGs shows, is the screen as
// it is. Each frame's pixels are exactly the colours that the DAC would show: with the 256 DAC
// colours as the palette and each pixel the register whose colour it shows, or, where a range
// brings colours of its own, in 8-bit red, green and blue (its colours as the 6-bit DAC holds
// them). A frame holds only the rectangle that changed since the one before. Where a frame
// would make the PNG larger than most_bytes, the animation ends before it: turn is cut there.
// False, with the reason, when it cannot be encoded, as where a frame lasts longer than
// 65535 hundredths of a second. A turn whose first step comes by longest_cycle_frame_ms has
// none longer: its frames last at most as long as the fastest range's step, give or take the
// millisecond that each is rounded to.
bool encode_cycle_png(const vga_state& vga, const colour_cycles& cycles, cycle_turn& turn, size_t most_bytes,
                      std::vector<uint8_t>& png, std::string& error);

// Whether a PNG that starts with these bytes (cycle_png_header_size of them) could be one of
// these, or a still screen: the signature and an IHDR of 320 x 200 pixels of 8 bits, from a
// palette, or in red, green and blue with the acTL of an animation right after it (a still
// picture in red, green and blue is none of vgaview-snap's).
inline constexpr size_t cycle_png_header_size = 8 + (8 + 13 + 4) + 8;
bool is_cycle_png(const uint8_t* header);
