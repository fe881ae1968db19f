// The file that vgaview-make writes: an IFF FORM of type PBM, a chunky 320 x 200 picture of
// 256 colours in the chunks BMHD, CMAP and BODY, the body packed with ByteRun1 row by row,
// and after it an ANNO chunk that names the picture that it was made from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "make/images.hpp"
#include "picture/picture_buffer.hpp"

// The bytes of the file around the body's packed bytes and the mark: FORM and its type, the
// BMHD and CMAP chunks whole, the BODY chunk's header.
inline constexpr size_t iff_overhead = 12 + (8 + 20) + (8 + dac_table_size) + 8;

// The mark's text: this, then the picture's path as seen from the file's folder, or "-" for
// standard input. The viewer looks for its three tags from the start, and finds each before
// the mark.
inline constexpr std::string_view mark_start = "made by vgaview-make from ";

// The most packed body bytes that a file which the viewer loads whole can hold beside the mark
// of source; an odd count is padded to this even limit.
size_t body_budget(const std::string& source);

// The file for pixels (frame_size register numbers) and dac, marked as made from source.
std::vector<uint8_t> iff_picture(const std::vector<uint8_t>& pixels, const dac_table& dac, const std::string& source);

// The bytes at the start of a file that tell one that vgaview-make could have written: FORM,
// the type PBM and a BMHD of 320 x 200 pixels in 8 planes.
inline constexpr size_t made_picture_header_size = 12 + 8 + 9;
bool is_made_picture(const uint8_t* header);

// The source that file (a whole file, or its start) is marked as made from: nothing where it
// is not such a file or holds no mark.
std::optional<std::string> made_from(std::span<const uint8_t> file);
