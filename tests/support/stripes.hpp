// A picture of stripes one frame pixel wide, and what a window must show of it at any size:
// under a nearest-pixel scaling some stripes come out wider than others, under a sampling one
// smaller than the frame whole stripes are lost. Its left half is columns of two colours by
// turns, its right half rows.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "tests/support/iff_fixtures.hpp"
#include "tests/support/program_runs.hpp"

namespace stripes {

// The two colours in the DAC's 6 bits, and as 8 bits.
constexpr uint8_t dark[3] = {2, 10, 60}, light[3] = {61, 55, 3};
inline int level(uint8_t dac) { return dac << 2 | dac >> 4; }

inline bytes picture()
{
    bytes map(768, 0);
    for (int c = 0; c < 3; ++c) map[3 + c] = static_cast<uint8_t>(dark[c] << 2), map[6 + c] = static_cast<uint8_t>(light[c] << 2);
    bytes packed;
    for (int y = 0; y < 200; ++y) {
        // 160 columns by turns, as literal runs of 128 and 32; then 160 of the row's colour.
        for (const int run : {128, 32}) {
            packed.push_back(static_cast<uint8_t>(run - 1));
            for (int x = 0; x < run; ++x) packed.push_back(static_cast<uint8_t>(1 + x % 2));
        }
        const uint8_t row_colour = static_cast<uint8_t>(1 + y % 2);
        packed.insert(packed.end(), {0x81, row_colour, 0xE1, row_colour});
    }
    return picture_file(map, packed, static_cast<uint32_t>(packed.size()));
}

// What is wrong with the picture as shown in width x height pixels (red, green and blue bytes,
// rows stride bytes apart): each stripe's half must average to half of each colour, within 3 %
// of the distance between them, and where a frame pixel takes 2 screen pixels or more, every
// screen pixel must be one of the two colours, or else one alone between them. Empty when
// nothing is.
inline std::string faults(const uint8_t* shown, size_t stride, int width, int height)
{
    std::ostringstream said;
    const auto at = [&](int x, int y, int c) { return int{shown[size_t(y) * stride + size_t(x) * 3 + size_t(c)]}; };
    // Away from the picture's edges and the middle, where the halves meet: frame pixels 16 to
    // 144 of the left half, 16 to 184 of the rows.
    const int left = 16 * width / 320, right = 144 * width / 320;
    const int top = 16 * height / 200, bottom = 184 * height / 200;
    for (int c = 0; c < 3; ++c) {
        const int a = level(dark[c]), b = level(light[c]);
        const double half = (a + b) / 2.0, margin = 0.03 * std::abs(a - b);
        // Along a line of n pixels, given pixel i's value.
        const auto check = [&](const char* what, int line, int n, auto value, bool sharp) {
            double sum = 0;
            int blends = 0, worst = 0;
            for (int i = 0; i < n; ++i) {
                const int v = value(i);
                sum += v;
                blends = (v == a || v == b) ? 0 : blends + 1;
                worst = std::max(worst, blends);
            }
            if (std::abs(sum / n - half) > margin)
                said << what << " " << line << ", component " << c << ": averages " << sum / n << " for " << half << "\n";
            if (sharp && worst > 1) said << what << " " << line << ", component " << c << ": " << worst << " blends in a row\n";
        };
        for (int y = top; y < bottom; y += std::max(1, height / 23))
            check("row", y, right - left, [&](int i) { return at(left + i, y, c); }, width >= 640);
        for (int x = width * 5 / 8; x < width * 15 / 16; x += std::max(1, width / 37))
            check("column", x, bottom - top, [&](int i) { return at(x, top + i, c); }, height >= 400);
    }
    return said.str();
}

} // namespace stripes
