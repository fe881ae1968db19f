#include "screens/scaler.hpp"

#include <string.h>

#include <algorithm>

#include "screens/screen_rgb.hpp"

namespace {

// The weights of a screen pixel's frame pixels add up to this; 14 bits keep a blend's sums
// within 32 bits.
constexpr int64_t whole = 1 << 14;
// The frame's colours filtered across a row, in 8 bits of fraction beyond the colour's own.
using filtered = uint16_t;

} // namespace

frame_scaler::axis::axis(int frame_length, int length)
    : first(static_cast<size_t>(length)), offset(static_cast<size_t>(length) + 1), middle(static_cast<size_t>(length))
{
    const int64_t from = frame_length, to = length;
    weights.reserve(static_cast<size_t>(length) * 2);
    const auto tap = [this](size_t i, int frame_pixel, int64_t weight) {
        if (offset[i] == weights.size()) first[i] = frame_pixel;
        weights.push_back(static_cast<uint16_t>(weight));
    };
    for (int64_t i = 0; i < to; ++i) {
        const auto at = static_cast<size_t>(i);
        offset[at] = static_cast<uint32_t>(weights.size());
        middle[at] = static_cast<int>((2 * i + 1) * from / (2 * to));
        if (to >= from) {
            // Repeated factor times, then filtered: the middle of pixel i lies at u in the
            // repeated row, between its pixels j and j + 1, the share of j + 1 being u's fraction.
            const int64_t factor = (to + from - 1) / from, repeated = factor * from;
            const int64_t numerator = (2 * i + 1) * repeated - to, denominator = 2 * to;
            const int64_t j = numerator / denominator;
            const int64_t share = (numerator % denominator * whole + to) / denominator;
            const int left = static_cast<int>(j / factor);
            const int right = static_cast<int>(std::min(j + 1, repeated - 1) / factor);
            if (left == right || share == 0)
                tap(at, left, whole);
            else if (share == whole)
                tap(at, right, whole);
            else
                tap(at, left, whole - share), tap(at, right, share);
        } else {
            // The frame pixels under [i, i + 1), each for the part of it that it covers, in
            // units of 1 / to of a frame pixel; the weights rounded as they add up, so that
            // they make whole exactly.
            const int64_t begin = i * from, end = begin + from;
            int64_t covered = 0, given = 0;
            for (int64_t pixel = begin / to; pixel * to < end; ++pixel) {
                covered += std::min(end, (pixel + 1) * to) - std::max(begin, pixel * to);
                const int64_t total = (covered * whole + from / 2) / from;
                tap(at, static_cast<int>(pixel), total - given);
                given = total;
            }
        }
    }
    offset[static_cast<size_t>(to)] = static_cast<uint32_t>(weights.size());
}

frame_scaler::frame_scaler(int width, int height) : columns(frame_width, width), rows(frame_height, height) {}

template <typename pixel_writer>
void frame_scaler::scaled_rows(const uint8_t* frame_rgb, int first_row, int count, const pixel_writer& write) const
{
    if (count <= 0) return;
    const auto row_taps = [this](int y) {
        return std::make_pair(rows.offset[static_cast<size_t>(y)], rows.offset[static_cast<size_t>(y) + 1]);
    };
    const size_t w = columns.first.size();
    // Each frame row that the rows take, filtered across to the width first.
    const int top = rows.first[static_cast<size_t>(first_row)];
    const auto [last_begin, last_end] = row_taps(first_row + count - 1);
    const int bottom = rows.first[static_cast<size_t>(first_row + count - 1)] + static_cast<int>(last_end - last_begin) - 1;
    std::vector<filtered> across(static_cast<size_t>(bottom - top + 1) * w * rgb_bytes);
    for (int r = top; r <= bottom; ++r) {
        const uint8_t* source = frame_rgb + static_cast<size_t>(r) * frame_width * rgb_bytes;
        filtered* out = across.data() + static_cast<size_t>(r - top) * w * rgb_bytes;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* pixel = source + static_cast<size_t>(columns.first[x]) * rgb_bytes;
            uint32_t sum[rgb_bytes] = {};
            for (uint32_t k = columns.offset[x]; k < columns.offset[x + 1]; ++k, pixel += rgb_bytes)
                for (int c = 0; c < rgb_bytes; ++c) sum[c] += uint32_t{columns.weights[k]} * pixel[c];
            for (int c = 0; c < rgb_bytes; ++c) out[x * rgb_bytes + c] = static_cast<filtered>((sum[c] + 32) >> 6);
        }
    }
    // Then blended down each column. A row of the same frame rows and shares as the one
    // before is a copy of it.
    for (int y = first_row; y < first_row + count; ++y) {
        const auto [begin, end] = row_taps(y);
        const size_t at = static_cast<size_t>(y);
        if (y > first_row && rows.first[at] == rows.first[at - 1] && end - begin == begin - rows.offset[at - 1] &&
            std::equal(rows.weights.begin() + begin, rows.weights.begin() + end, rows.weights.begin() + rows.offset[at - 1])) {
            write.copy_row(y - first_row);
            continue;
        }
        const filtered* source = across.data() + static_cast<size_t>(rows.first[at] - top) * w * rgb_bytes;
        for (size_t x = 0; x < w; ++x) {
            uint32_t colour[rgb_bytes];
            if (end - begin == 1) {
                for (int c = 0; c < rgb_bytes; ++c) colour[c] = (uint32_t{source[x * rgb_bytes + c]} + 128) >> 8;
            } else {
                uint32_t sum[rgb_bytes] = {};
                const filtered* pixel = source + x * rgb_bytes;
                for (uint32_t k = begin; k < end; ++k, pixel += w * rgb_bytes)
                    for (int c = 0; c < rgb_bytes; ++c) sum[c] += uint32_t{rows.weights[k]} * pixel[c];
                for (int c = 0; c < rgb_bytes; ++c) colour[c] = (sum[c] + (1u << 21)) >> 22;
            }
            write.pixel(y - first_row, x, colour);
        }
    }
}

void frame_scaler::rgb_rows(const uint8_t* frame_rgb, int first, int count, uint32_t* out, size_t stride) const
{
    struct {
        uint32_t* out;
        size_t stride, width;
        void pixel(int y, size_t x, const uint32_t (&c)[rgb_bytes]) const
        {
            out[static_cast<size_t>(y) * stride + x] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
        }
        void copy_row(int y) const
        {
            uint32_t* line = out + static_cast<size_t>(y) * stride;
            memcpy(line, line - stride, width * sizeof *line);
        }
    } writer{out, stride, columns.first.size()};
    scaled_rows(frame_rgb, first, count, writer);
}

void frame_scaler::rgb_rows(const uint8_t* frame_rgb, int first, int count, uint8_t* out, size_t stride) const
{
    struct {
        uint8_t* out;
        size_t stride, width;
        void pixel(int y, size_t x, const uint32_t (&c)[rgb_bytes]) const
        {
            uint8_t* at = out + static_cast<size_t>(y) * stride + x * rgb_bytes;
            for (int i = 0; i < rgb_bytes; ++i) at[i] = static_cast<uint8_t>(c[i]);
        }
        void copy_row(int y) const
        {
            uint8_t* line = out + static_cast<size_t>(y) * stride;
            memcpy(line, line - stride, width * rgb_bytes);
        }
    } writer{out, stride, columns.first.size()};
    scaled_rows(frame_rgb, first, count, writer);
}

void frame_scaler::index_rows(const uint8_t* frame, int first, int count, uint8_t* out, size_t stride) const
{
    for (int y = 0; y < count; ++y) {
        const uint8_t* row = frame + static_cast<size_t>(rows.middle[static_cast<size_t>(first + y)]) * frame_width;
        uint8_t* line = out + static_cast<size_t>(y) * stride;
        for (size_t x = 0; x < columns.middle.size(); ++x) line[x] = row[columns.middle[x]];
    }
}

std::vector<uint8_t> scaled_rgb(const vga_state& vga, int width, int height)
{
    const frame_scaler scaler(width, height);
    const std::vector<uint8_t> rgb = frame_rgb(vga);
    const size_t line = static_cast<size_t>(width) * rgb_bytes;
    std::vector<uint8_t> out(line * static_cast<size_t>(height));
    scaler.rgb_rows(rgb.data(), 0, height, out.data(), line);
    return out;
}

std::vector<uint8_t> scaled_indices(const vga_state& vga, int width, int height)
{
    const frame_scaler scaler(width, height);
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    scaler.index_rows(vga.frame, 0, height, out.data(), static_cast<size_t>(width));
    return out;
}
