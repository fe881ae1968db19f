#include "cycles/cycle_png.hpp"

#include <libdeflate.h>

#include <algorithm>

#include "common/big_endian.hpp"
#include "common/dac_colour.hpp"
#include "screens/png.hpp"
#include "screens/png_chunks.hpp"

// An APNG is a PNG whose IHDR is followed by acTL (the number of frames and of plays), and
// whose frames are each an fcTL (the rectangle, the delay, how it is laid over the frame
// before) then the data: IDAT for the first, the still picture, and fdAT (the same behind a
// sequence number) for the others. fcTL and fdAT share one sequence, from 0.
namespace {

constexpr uint8_t dispose_none = 0;
constexpr uint8_t blend_source = 0;

struct rectangle {
    size_t x, y, width, height;
};

// The smallest rectangle that holds every pixel that differs between the frames (of
// pixel_size bytes a pixel); one pixel where none does, as a frame holds at least one.
rectangle changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, size_t pixel_size)
{
    size_t left = frame_width, right = 0, top = frame_height, bottom = 0;
    for (size_t y = 0; y < frame_height; ++y)
        for (size_t x = 0; x < frame_width; ++x) {
            const size_t at = (y * frame_width + x) * pixel_size;
            if (std::equal(before.begin() + at, before.begin() + at + pixel_size, after.begin() + at)) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (left > right) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// The delay of a frame of length_ms (whose hundredths fit in 16 bits) as the fraction that
// fcTL holds, two 16-bit numbers: in milliseconds where they fit, else in hundredths.
std::pair<uint16_t, uint16_t> delay_of(uint64_t length_ms)
{
    if (length_ms <= 0xFFFF) return {uint16_t(length_ms), 1000};
    return {uint16_t((length_ms + 5) / 10), 100};
}

} // namespace

bool encode_cycle_png(const vga_state& vga, const colour_cycles& cycles, cycle_turn& turn, size_t most_bytes,
                      std::vector<uint8_t>& png, std::string& error)
{
    const png_compressor compressor = make_png_compressor();
    if (!compressor) {
        error = "out of memory";
        return false;
    }
    const bool palette = !cycles_bring_colours(cycles);
    const size_t pixel_size = palette ? 1 : 3;

    put_png_start(png, frame_width, frame_height, palette ? png_colour_type_palette : png_colour_type_rgb);
    size_t chunk = open_png_chunk(png, "acTL");
    const size_t frame_count_at = png.size();
    put_u32(png, static_cast<uint32_t>(turn.frames.size()));
    put_u32(png, 0);  // plays for ever
    close_png_chunk(png, chunk);
    put_screen_pixel_shape(png);
    if (palette) {
        chunk = open_png_chunk(png, "PLTE");
        for (size_t i = 0; i < dac_table_size; ++i) png.push_back(dac_component_8bit(vga.dac[i]));
        close_png_chunk(png, chunk);
    }

    uint32_t sequence = 0;
    std::vector<uint8_t> before, pixels(frame_size * pixel_size), rows;
    for (size_t k = 0; k < turn.frames.size(); ++k) {
        const size_t frame_at = png.size();
        const cycle_frame& frame = turn.frames[k];
        const std::array<register_colour, 256> shown = cycled_registers(cycles, frame.steps);
        for (size_t i = 0; i < frame_size; ++i) {
            const register_colour& colour = shown[vga.frame[i]];
            if (palette) {
                pixels[i] = colour.index;
                continue;
            }
            for (size_t c = 0; c < 3; ++c)
                pixels[i * 3 + c] = dac_component_8bit(colour.from_register ? vga.dac[colour.index * 3 + c]
                                                                            : uint8_t(colour.rgb[c] >> 2));
        }
        const rectangle area = k == 0 ? rectangle{0, 0, frame_width, frame_height} : changed(before, pixels, pixel_size);
        rows.clear();
        for (size_t y = area.y; y < area.y + area.height; ++y) {
            rows.push_back(0);  // no filter
            const auto row = pixels.begin() + static_cast<long>((y * frame_width + area.x) * pixel_size);
            rows.insert(rows.end(), row, row + static_cast<long>(area.width * pixel_size));
        }

        chunk = open_png_chunk(png, "fcTL");
        put_u32(png, sequence++);
        for (const size_t value : {area.width, area.height, area.x, area.y}) put_u32(png, static_cast<uint32_t>(value));
        const uint64_t end = k + 1 < turn.frames.size() ? turn.frames[k + 1].start_ms : turn.length_ms;
        if ((end - frame.start_ms + 5) / 10 > 0xFFFF) {
            error = "a frame lasts longer than an animated PNG's frame can";
            return false;
        }
        const auto [numerator, denominator] = delay_of(end - frame.start_ms);
        put_u16(png, numerator);
        put_u16(png, denominator);
        png.insert(png.end(), {dispose_none, blend_source});
        close_png_chunk(png, chunk);

        const size_t room = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
        chunk = k == 0 ? open_png_chunk(png, "IDAT") : open_png_chunk(png, "fdAT");
        if (k > 0) put_u32(png, sequence++);
        const size_t data_at = png.size();
        png.resize(data_at + room);
        const size_t packed = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), png.data() + data_at, room);
        if (packed == 0) {
            error = "the pixels could not be compressed";
            return false;
        }
        png.resize(data_at + packed);
        close_png_chunk(png, chunk);
        // The IEND's 12 bytes still to come. The frame before ends where this one would start.
        if (k > 0 && png.size() + 12 > most_bytes) {
            png.resize(frame_at);
            turn.length_ms = frame.start_ms;
            turn.frames.resize(k);
            turn.cut = true;
            // The acTL's frame count, and its CRC after its type and 8 bytes of data.
            set_u32(png, frame_count_at, static_cast<uint32_t>(k));
            set_u32(png, frame_count_at + 8, libdeflate_crc32(0, png.data() + frame_count_at - 4, 4 + 8));
            break;
        }
        before.swap(pixels);
        pixels.resize(frame_size * pixel_size);
    }
    close_png_chunk(png, open_png_chunk(png, "IEND"));
    return true;
}

bool is_cycle_png(const uint8_t* header)
{
    if (is_png_screen(header)) return true;
    std::vector<uint8_t> rgb(header, header + png_screen_header_size);
    rgb[25] = png_colour_type_palette;
    constexpr uint8_t actl[] = {0, 0, 0, 8, 'a', 'c', 'T', 'L'};
    return header[25] == png_colour_type_rgb && is_png_screen(rgb.data()) &&
           std::equal(std::begin(actl), std::end(actl), header + cycle_png_header_size - sizeof actl);
}
