#include "screens/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/big_endian.hpp"
#include "common/dac_colour.hpp"
#include "screens/png_chunks.hpp"

// A PNG is a signature and a row of chunks: IHDR (the size and the pixel format), pHYs (the
// pixels' shape), PLTE (the palette), IDAT (the rows, each behind a filter byte, as one zlib
// stream) and IEND, each chunk as screens/png_chunks.hpp lays it out. Deflate and the CRC come
// from libdeflate, which packs a screen in a fraction of zlib's time and links statically, so
// a screenshot costs little more than starting a process.
namespace {

// Each row's filter: none, or the difference from the byte above.
constexpr uint8_t filter_none = 0;
constexpr uint8_t filter_up = 2;

// What a PNG holds: the rows already behind their filter bytes; for the screen, its 256
// colours as 8-bit red, green, blue, and the pixels' shape.
struct png_content {
    uint32_t width, height;
    uint8_t colour_type;
    const uint8_t* filtered_rows;
    size_t rows_size;
    const std::vector<uint8_t>* palette;  // the screen's; none for a picture in RGB
};

// The one writer of both kinds.
bool encode(const png_content& content, std::vector<uint8_t>& png, std::string& error)
{
    const png_compressor compressor = make_png_compressor();
    if (!compressor) {
        error = "out of memory";
        return false;
    }
    put_png_start(png, content.width, content.height, content.colour_type);
    size_t chunk;
    if (content.palette) {
        put_screen_pixel_shape(png);
        chunk = open_png_chunk(png, "PLTE");
        png.insert(png.end(), content.palette->begin(), content.palette->end());
        close_png_chunk(png, chunk);
    }

    // Packed into memory that is not cleared first: a screenshot is mostly new memory's first
    // touches, and the few kilobytes that the packing fills need no more.
    const size_t room = libdeflate_zlib_compress_bound(compressor.get(), content.rows_size);
    const std::unique_ptr<uint8_t[]> packed(new uint8_t[room]);
    const size_t packed_size = libdeflate_zlib_compress(compressor.get(), content.filtered_rows, content.rows_size,
                                                        packed.get(), room);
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

} // namespace

bool encode_png_screen(const vga_state& vga, std::vector<uint8_t>& png, std::string& error)
{
    // The rows unfiltered: a pixel is a register number, not a level that changes smoothly,
    // so a filter's differences seldom pack better than the numbers themselves.
    constexpr size_t row_bytes = 1 + frame_width;
    std::array<uint8_t, row_bytes * frame_height> rows;
    for (size_t y = 0; y < frame_height; ++y) {
        rows[y * row_bytes] = filter_none;
        std::copy_n(vga.frame + y * frame_width, frame_width, rows.begin() + y * row_bytes + 1);
    }
    std::vector<uint8_t> palette(dac_table_size);
    std::transform(vga.dac, vga.dac + dac_table_size, palette.begin(), dac_component_8bit);
    return encode({frame_width, frame_height, png_colour_type_palette, rows.data(), rows.size(), &palette}, png, error);
}

bool encode_png_rgb(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                    std::string& error)
{
    const size_t pixel_row = size_t{width} * 3;
    if (width == 0 || height == 0 || rgb.size() != pixel_row * height) {
        error = "the picture's size does not match its pixels";
        return false;
    }
    // Each row as its difference from the one above (the first from a row of zeros, so as it
    // is): levels that change smoothly, as a scaled picture's do, pack smaller so.
    std::vector<uint8_t> rows((1 + pixel_row) * height);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + y * (1 + pixel_row);
        row[0] = filter_up;
        const uint8_t* pixels = rgb.data() + y * pixel_row;
        for (size_t i = 0; i < pixel_row; ++i)
            row[1 + i] = static_cast<uint8_t>(pixels[i] - (y > 0 ? pixels[i - pixel_row] : 0));
    }
    return encode({width, height, png_colour_type_rgb, rows.data(), rows.size(), nullptr}, png, error);
}

bool is_png_screen(const uint8_t* header)
{
    constexpr uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    return is_png(header) && std::equal(std::begin(ihdr), std::end(ihdr), header + 8) &&
           get_u32(header + 16) == frame_width && get_u32(header + 20) == frame_height &&
           header[24] == png_bit_depth && header[25] == png_colour_type_palette;
}

bool is_png(const uint8_t* header)
{
    return std::equal(std::begin(png_signature), std::end(png_signature), header);
}
