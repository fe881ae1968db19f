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
    const size_t w = columns.first.size(), values = w * rgb_bytes;
    // The frame rows filtered across to the width, as the rows come to take them: as many as
    // one row takes are kept, each in the slot of its number modulo that many, so that the
    // memory, fresh pages of which cost more than the filtering, stays small.
    size_t slots = 1;
    for (size_t y = 0; y + 1 < rows.offset.size(); ++y) slots = std::max<size_t>(slots, rows.offset[y + 1] - rows.offset[y]);
    std::vector<filtered> across(slots * values);
    std::vector<int> held(slots, -1);
    const auto filtered_row = [&](int r) {
        filtered* out = across.data() + static_cast<size_t>(r) % slots * values;
        if (held[static_cast<size_t>(r) % slots] == r) return static_cast<const filtered*>(out);
        held[static_cast<size_t>(r) % slots] = r;
        const uint8_t* source = frame_rgb + static_cast<size_t>(r) * frame_width * rgb_bytes;
        filtered* value = out;
        for (size_t x = 0; x < w; ++x, value += rgb_bytes) {
            const uint8_t* pixel = source + static_cast<size_t>(columns.first[x]) * rgb_bytes;
            const uint32_t begin = columns.offset[x], end = columns.offset[x + 1];
            if (end - begin == 1) {
                for (int c = 0; c < rgb_bytes; ++c) value[c] = static_cast<filtered>(pixel[c] << 8);
                continue;
            }
            uint32_t sum[rgb_bytes] = {};
            for (uint32_t k = begin; k < end; ++k, pixel += rgb_bytes)
                for (int c = 0; c < rgb_bytes; ++c) sum[c] += uint32_t{columns.weights[k]} * pixel[c];
            for (int c = 0; c < rgb_bytes; ++c) value[c] = static_cast<filtered>((sum[c] + 32) >> 6);
        }
        return static_cast<const filtered*>(out);
    };
    // Then blended down, a whole row of values at a time. A row of the same frame rows and
    // shares as the one before is a copy of it.
    std::vector<uint8_t> line(values);
    std::vector<uint32_t> sums;
    for (int y = first_row; y < first_row + count; ++y) {
        const auto at = static_cast<size_t>(y);
        const uint32_t begin = rows.offset[at], end = rows.offset[at + 1];
        if (y > first_row && rows.first[at] == rows.first[at - 1] && end - begin == begin - rows.offset[at - 1] &&
            std::equal(rows.weights.begin() + begin, rows.weights.begin() + end, rows.weights.begin() + rows.offset[at - 1])) {
            write.copy_row(y - first_row);
            continue;
        }
        const int frame_row = rows.first[at];
        uint8_t* out = line.data();
        if (end - begin == 1) {
            const filtered* source = filtered_row(frame_row);
            for (size_t i = 0; i < values; ++i) out[i] = static_cast<uint8_t>((source[i] + 128u) >> 8);
        } else if (end - begin == 2) {
            const uint32_t upper = rows.weights[begin], lower = rows.weights[begin + 1];
            const filtered* source = filtered_row(frame_row);
            const filtered* next = filtered_row(frame_row + 1);
            for (size_t i = 0; i < values; ++i)
                out[i] = static_cast<uint8_t>((upper * source[i] + lower * next[i] + (1u << 21)) >> 22);
        } else {
            sums.assign(values, 1u << 21);
            for (uint32_t k = begin; k < end; ++k) {
                const filtered* source = filtered_row(frame_row + static_cast<int>(k - begin));
                const uint32_t weight = rows.weights[k];
                for (size_t i = 0; i < values; ++i) sums[i] += weight * source[i];
            }
            for (size_t i = 0; i < values; ++i) out[i] = static_cast<uint8_t>(sums[i] >> 22);
        }
        write.row(y - first_row, out);
    }
}

void frame_scaler::rgb_rows(const uint8_t* frame_rgb, int first, int count, uint32_t* out, size_t stride) const
{
    struct {
        uint32_t* out;
        size_t stride, width;
        void row(int y, const uint8_t* rgb) const
        {
            uint32_t* line = out + static_cast<size_t>(y) * stride;
            for (size_t x = 0; x < width; ++x, rgb += rgb_bytes)
                line[x] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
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
        void row(int y, const uint8_t* rgb) const { memcpy(out + static_cast<size_t>(y) * stride, rgb, width * rgb_bytes); }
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
