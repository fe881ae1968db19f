// The pieces of a PNG file: its signature, and its chunks, each its data's length
// (big-endian), its four-letter type, the data, then a CRC-32 of the type and the data; the
// chunks that every PNG of the screen starts with; and the deflate that packs their rows.
#pragma once

#include <libdeflate.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common/big_endian.hpp"

inline constexpr uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr uint8_t png_bit_depth = 8;
inline constexpr uint8_t png_colour_type_rgb = 2;
inline constexpr uint8_t png_colour_type_palette = 3;

// Level 1, libdeflate's fastest that looks for repeats, packs a screen in about 0.2 ms. Level 6,
// its default, packs the pictures of the tests 8 to 36 per cent smaller in twice the time, and
// the deflate is already the largest part of a screenshot's run.
inline constexpr int png_compression_level = 1;

struct png_compressor_deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using png_compressor = std::unique_ptr<libdeflate_compressor, png_compressor_deleter>;

// The compressor of a PNG's rows, or none where memory ran out.
inline png_compressor make_png_compressor()
{
    return png_compressor(libdeflate_alloc_compressor(png_compression_level));
}

// Starts a chunk of the type at the end of out; its data follow, then close_png_chunk with
// the place returned.
inline size_t open_png_chunk(std::vector<uint8_t>& out, const char (&type)[5])
{
    put_u32(out, 0);
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    return type_at;
}

// Ends the chunk whose data are at the end of out, after its length and type: the length set,
// the CRC appended.
inline void close_png_chunk(std::vector<uint8_t>& out, size_t type_at)
{
    set_u32(out, type_at - 4, static_cast<uint32_t>(out.size() - type_at - 4));
    put_u32(out, libdeflate_crc32(0, out.data() + type_at, out.size() - type_at));
}

// The signature and the IHDR of a PNG of 8-bit samples: deflate compression, adaptive
// filtering, no interlace, the only methods that PNG defines.
inline void put_png_start(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint8_t colour_type)
{
    out.assign(std::begin(png_signature), std::end(png_signature));
    const size_t chunk = open_png_chunk(out, "IHDR");
    put_u32(out, width);
    put_u32(out, height);
    out.insert(out.end(), {png_bit_depth, colour_type, 0, 0, 0});
    close_png_chunk(out, chunk);
}

// A VGA pixel in mode 13h is 5 wide and 6 tall: 6 of them across as long as 5 down, which a
// pHYs chunk tells as 6 : 5 pixels per unit, the unit unknown.
inline void put_screen_pixel_shape(std::vector<uint8_t>& out)
{
    const size_t chunk = open_png_chunk(out, "pHYs");
    put_u32(out, 6);
    put_u32(out, 5);
    out.push_back(0);
    close_png_chunk(out, chunk);
}
