#include "make/size.hpp"

#include <algorithm>
#include <numeric>

#include "common/dac_colour.hpp"
#include "make/packing.hpp"

namespace {

// How much further from the picture, as the sum of the squares of the three 8-bit differences,
// a pixel may come by taking the colour of the run before it and being merged into it, at each
// step of merging.
constexpr int merge_losses[] = {48, 192, 768, 3072, 12288};
constexpr int merge_steps = sizeof merge_losses / sizeof merge_losses[0];
constexpr int coarse_block = 3;

using row_pixels = std::vector<uint8_t>;

// How far register r, as the DAC shows it, is from the picture's colour at pixel i: the sum of
// the squares of the differences of red, green and blue.
int pixel_error(const dac_table& dac, const rgba_screen& picture, size_t i, uint8_t r)
{
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = dac_component_8bit(dac[r * 3 + c]) - picture[i * 4 + c];
        sum += d * d;
    }
    return sum;
}

// The same for all of row y.
int64_t row_error(const dac_table& dac, const rgba_screen& picture, int y, const row_pixels& row)
{
    int64_t sum = 0;
    for (int x = 0; x < frame_width; ++x) sum += pixel_error(dac, picture, size_t(y) * frame_width + x, row[x]);
    return sum;
}

// Each pixel of row y that comes at most most further from the picture in the colour of the
// run before it takes that colour; the register apart (or none, -1) is neither taken nor given.
row_pixels merged(const dac_table& dac, const rgba_screen& picture, int y, row_pixels row, int most, int apart)
{
    uint8_t run_colour = row[0];
    for (int x = 0; x < frame_width; ++x) {
        uint8_t& p = row[x];
        const size_t i = size_t(y) * frame_width + x;
        if (p != apart && run_colour != apart &&
            pixel_error(dac, picture, i, run_colour) - pixel_error(dac, picture, i, p) <= most)
            p = run_colour;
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

sized_frame fit_in_size(const indexed_screen& screen, const rgba_screen& picture, size_t budget, int apart)
{
    sized_frame sized;
    sized.pixels = screen.versions.front();
    const std::vector<uint8_t>& simplest = screen.versions.back();
    std::vector<size_t> cost(frame_height);
    std::vector<int64_t> error(frame_height);
    for (int y = 0; y < frame_height; ++y) {
        const row_pixels row = row_of(sized.pixels, y);
        cost[y] = packed_size(row);
        error[y] = row_error(screen.dac, picture, y, row);
    }
    size_t total = std::accumulate(cost.begin(), cost.end(), size_t{0});

    // What each row became: 0 as it was, then the steps below.
    std::vector<int> step_of(frame_height, 0);
    const int versions = static_cast<int>(screen.versions.size());
    const int steps = versions + merge_steps + 1;
    for (int step = 1; step < steps && total > budget; ++step) {
        // The rows of this step, the bytes that each would save, and how much further from the
        // picture it would be (or nearer, below 0).
        std::vector<row_pixels> rows(frame_height);
        std::vector<size_t> saving(frame_height, 0);
        std::vector<int64_t> added(frame_height, 0);
        std::vector<int> order;
        for (int y = 0; y < frame_height; ++y) {
            if (step < versions) rows[y] = row_of(screen.versions[step], y);
            else if (step < versions + merge_steps)
                rows[y] = merged(screen.dac, picture, y, row_of(simplest, y), merge_losses[step - versions], apart);
            else rows[y] = coarse(row_of(simplest, y), apart);
            const size_t size = packed_size(rows[y]);
            if (size >= cost[y]) continue;
            saving[y] = cost[y] - size;
            added[y] = row_error(screen.dac, picture, y, rows[y]) - error[y];
            order.push_back(y);
        }
        // Those that lose least for each byte that they save first, and only as many as are
        // needed: by this measure an undithered row never loses (each of its pixels takes its
        // nearest register), and the rows not needed stay as they were asked for.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return double(added[a]) / double(saving[a]) < double(added[b]) / double(saving[b]);
        });
        for (const int y : order) {
            if (total <= budget) break;
            std::copy(rows[y].begin(), rows[y].end(), sized.pixels.begin() + y * frame_width);
            cost[y] -= saving[y];
            error[y] += added[y];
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
