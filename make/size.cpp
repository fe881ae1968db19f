#include "make/size.hpp"

#include <algorithm>
#include <numeric>

#include "make/packing.hpp"

namespace {

// How far, as the sum of the squares of the three 6-bit differences, a colour may be from the
// first of a run and still be merged into it, at each step of merging.
constexpr int merge_distances[] = {3, 12, 48, 192, 768};
constexpr int merge_steps = sizeof merge_distances / sizeof merge_distances[0];
constexpr int coarse_block = 3;

using row_pixels = std::vector<uint8_t>;

int distance(const dac_table& dac, uint8_t a, uint8_t b)
{
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = dac[a * 3 + c] - dac[b * 3 + c];
        sum += d * d;
    }
    return sum;
}

// Each pixel that is near enough to the colour of the run before it takes that colour; the
// register apart (or none, -1) is neither taken nor given.
row_pixels merged(const dac_table& dac, row_pixels row, int most, int apart)
{
    uint8_t run_colour = row[0];
    for (uint8_t& p : row) {
        if (p != apart && run_colour != apart && distance(dac, p, run_colour) <= most) p = run_colour;
        else run_colour = p;
    }
    return row;
}

// Each block of 3 pixels in the colour of its middle one (the row's last block has 2); where
// one of them is the register apart, the block's pixels keep their own.
row_pixels coarse(row_pixels row, int apart)
{
    for (size_t x = 0; x < row.size(); x += coarse_block) {
        const auto start = row.begin() + x, end = row.begin() + std::min(x + coarse_block, row.size());
        const uint8_t colour = row[std::min(x + 1, row.size() - 1)];
        if (std::find(start, end, apart) == end) std::fill(start, end, colour);
    }
    return row;
}

row_pixels row_of(const std::vector<uint8_t>& frame, int y)
{
    const auto start = frame.begin() + y * frame_width;
    return row_pixels(start, start + frame_width);
}

size_t packed_size(const row_pixels& row)
{
    return packed_row_size(row.data(), row.size());
}

} // namespace

size_t packed_frame_size(const std::vector<uint8_t>& pixels)
{
    size_t size = 0;
    for (int y = 0; y < frame_height; ++y) size += packed_row_size(pixels.data() + y * frame_width, frame_width);
    return size;
}

sized_frame fit_in_size(const indexed_screen& screen, size_t budget, int apart)
{
    sized_frame sized;
    sized.pixels = screen.versions.front();
    const std::vector<uint8_t>& simplest = screen.versions.back();
    std::vector<size_t> cost(frame_height);
    for (int y = 0; y < frame_height; ++y) cost[y] = packed_size(row_of(sized.pixels, y));
    size_t total = std::accumulate(cost.begin(), cost.end(), size_t{0});

    // What each row became: 0 as it was, then the steps below.
    std::vector<int> step_of(frame_height, 0);
    const int versions = static_cast<int>(screen.versions.size());
    const int steps = versions + merge_steps + 1;
    for (int step = 1; step < steps && total > budget; ++step) {
        // The rows of this step, and what each would save.
        std::vector<row_pixels> rows(frame_height);
        std::vector<int> order(frame_height);
        std::vector<size_t> saving(frame_height, 0);
        for (int y = 0; y < frame_height; ++y) {
            if (step < versions) rows[y] = row_of(screen.versions[step], y);
            else if (step < versions + merge_steps)
                rows[y] = merged(screen.dac, row_of(simplest, y), merge_distances[step - versions], apart);
            else rows[y] = coarse(row_of(simplest, y), apart);
            const size_t size = packed_size(rows[y]);
            if (size < cost[y]) saving[y] = cost[y] - size;
            order[y] = y;
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return saving[a] > saving[b]; });

        for (const int y : order) {
            if (total <= budget || saving[y] == 0) break;
            std::copy(rows[y].begin(), rows[y].end(), sized.pixels.begin() + y * frame_width);
            cost[y] -= saving[y];
            total -= saving[y];
            step_of[y] = step;
        }
    }
    for (const int step : step_of) {
        if (step == 0) continue;
        if (step < versions) ++sized.simpler_version_rows;
        else if (step < versions + merge_steps) ++sized.merged_rows;
        else ++sized.coarse_rows;
    }
    sized.fits = total <= budget;
    return sized;
}
