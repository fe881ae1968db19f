#include "screens/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/big_endian.hpp"
#include "common/dac_colour.hpp"
#include "screens/png_chunks.hpp"

// A PNG is a signature and a row of chunks (screens/png_chunks.hpp): IHDR (the size and the
// pixel format), PLTE (the palette), IDAT (the rows, each behind a filter byte, as one zlib
// stream) and IEND. Deflate and the CRC come from libdeflate, which packs a screen in a
// fraction of zlib's time and links statically, so a screenshot costs little more than
// starting a process.
namespace {

// Level 1, libdeflate's fastest that looks for repeats, packs a screen in about 0.2 ms. Level 6,
// its default, packs the pictures of the tests 8 to 36 per cent smaller in twice the time, and
// the deflate is already the largest part of a screenshot's run.
constexpr int compression_level = 1;
constexpr uint8_t bit_depth = 8;
constexpr uint8_t colour_type_palette = 3;
constexpr uint8_t filter_none = 0;
constexpr size_t row_bytes = 1 + frame_width;

struct compressor_deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

bool encode_png_screen(const vga_state& vga, std::vector<uint8_t>& png, std::string& error)
{
    const std::unique_ptr<libdeflate_compressor, compressor_deleter> compressor(
        libdeflate_alloc_compressor(compression_level));
    if (!compressor) {
        error = "out of memory";
        return false;
    }
    // The rows unfiltered: a pixel is a register number, not a level that changes smoothly,
    // so a filter's differences seldom pack better than the numbers themselves.
    std::array<uint8_t, row_bytes * frame_height> rows;
    for (size_t y = 0; y < frame_height; ++y) {
        rows[y * row_bytes] = filter_none;
        std::copy_n(vga.frame + y * frame_width, frame_width, rows.begin() + y * row_bytes + 1);
    }

    png.assign(std::begin(png_signature), std::end(png_signature));
    size_t chunk = open_png_chunk(png, "IHDR");
    put_u32(png, frame_width);
    put_u32(png, frame_height);
    // Deflate compression, adaptive filtering, no interlace: the only methods PNG defines.
    png.insert(png.end(), {bit_depth, colour_type_palette, 0, 0, 0});
    close_png_chunk(png, chunk);

    chunk = open_png_chunk(png, "PLTE");
    for (size_t i = 0; i < dac_table_size; ++i) png.push_back(dac_component_8bit(vga.dac[i]));
    close_png_chunk(png, chunk);

    // Packed into memory that is not cleared first: a screenshot is mostly new memory's first
    // touches, and the few kilobytes that the packing fills need no more.
    const size_t room = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
    const std::unique_ptr<uint8_t[]> packed(new uint8_t[room]);
    const size_t packed_size = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), packed.get(), room);
    if (packed_size == 0) {
        error = "the pixels could not be compressed";
        return false;
    }
    chunk = open_png_chunk(png, "IDAT");
    png.insert(png.end(), packed.get(), packed.get() + packed_size);
    close_png_chunk(png, chunk);

    close_png_chunk(png, open_png_chunk(png, "IEND"));
    return true;
}

bool is_png_screen(const uint8_t* header)
{
    constexpr uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    return std::equal(std::begin(png_signature), std::end(png_signature), header) &&
           std::equal(std::begin(ihdr), std::end(ihdr), header + 8) && get_u32(header + 16) == frame_width &&
           get_u32(header + 20) == frame_height && header[24] == bit_depth && header[25] == colour_type_palette;
}
