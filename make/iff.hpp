// The file that vgaview-make writes: an IFF FORM of type PBM, a chunky 320 x 200 picture of
// 256 colours in the chunks BMHD, CMAP and BODY, the body packed with ByteRun1 row by row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "make/images.hpp"
#include "picture/picture_buffer.hpp"

// The bytes of the file around the body's packed bytes: FORM and its type, the BMHD and CMAP
// chunks whole, the BODY chunk's header.
inline constexpr size_t iff_overhead = 12 + (8 + 20) + (8 + dac_table_size) + 8;

// The most packed body bytes that a file which the viewer loads whole can hold; an odd count
// is padded to this even limit.
inline constexpr size_t body_budget = picture_buffer_size - iff_overhead;

// The file for pixels (frame_size register numbers) and dac.
std::vector<uint8_t> iff_picture(const std::vector<uint8_t>& pixels, const dac_table& dac);

// The bytes at the start of a file that tell one that vgaview-make could have written: FORM,
// the type PBM and a BMHD of 320 x 200 pixels in 8 planes.
inline constexpr size_t made_picture_header_size = 12 + 8 + 9;
bool is_made_picture(const uint8_t* header);
