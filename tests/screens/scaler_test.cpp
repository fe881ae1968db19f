// The one scaler of the screens (screens/scaler.hpp), on pictures made to show its faults:
// stripes one frame pixel wide, whose pixels come out uneven under a nearest-pixel scaling and
// whose tone is lost under a sampling one; and the test card against ImageMagick and netpbm
// (sharp_reference.hpp).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "screens/scaler.hpp"
#include "screens/screen_rgb.hpp"
#include "tests/support/sharp_reference.hpp"

namespace {

// Two colours of the DAC, far apart on every component, as 8 bits: 0x0A, 0xF5 and so on.
constexpr uint8_t dark[3] = {2, 10, 60}, light[3] = {61, 55, 3};

// Columns (or rows) of one frame pixel in registers 1 and 2 by turns.
vga_state stripes(bool across_rows)
{
    vga_state vga;
    for (int c = 0; c < 3; ++c) vga.dac[3 + c] = dark[c], vga.dac[6 + c] = light[c];
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) vga.frame[y * frame_width + x] = static_cast<uint8_t>(1 + ((across_rows ? y : x) % 2));
    return vga;
}

int level(uint8_t dac) { return dac << 2 | dac >> 4; }

// The window sizes of the screens' 4:3 area that the issue names (640 x 480, 1000 x 600 and
// 800 x 160 windows) and others: a whole factor, the frame's own size, odd ones.
struct size_case {
    int width, height;
};
constexpr size_case sizes[] = {{640, 480}, {800, 600}, {213, 160}, {320, 240}, {960, 720},
                               {320, 200}, {1234, 925}, {100, 75},  {1920, 1440}};

TEST(scaler, stripes_keep_their_tone_and_their_edges_at_any_size)
{
    for (const bool across_rows : {false, true}) {
        const vga_state vga = stripes(across_rows);
        for (const size_case& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << (across_rows ? ", rows" : ", columns"));
            const bytes rgb = scaled_rgb(vga, size.width, size.height);
            ASSERT_EQ(rgb.size(), size_t(size.width) * size.height * 3);
            const int length = across_rows ? size.height : size.width;
            const int frame_length = across_rows ? frame_height : frame_width;
            const auto at = [&](int along, int other, int c) {
                const int x = across_rows ? other : along, y = across_rows ? along : other;
                return int{rgb[(size_t(y) * size.width + x) * 3 + c]};
            };
            for (int c = 0; c < 3; ++c) {
                const int a = level(dark[c]), b = level(light[c]);
                // The tone: half of each colour, within 3 % of the distance between them.
                double sum = 0;
                for (int i = 0; i < length; ++i) sum += at(i, 0, c);
                EXPECT_NEAR(sum / length, (a + b) / 2.0, 0.03 * std::abs(a - b)) << "component " << c;
                if (length < frame_length) continue;
                // Sharp: every pixel is one of the two, or else one alone between them, where
                // each frame pixel is 2 screen pixels or more, and so has a screen pixel of its
                // own.
                int blends_in_a_row = 0, worst = 0;
                for (int i = 0; i < length; ++i) {
                    const int v = at(i, 0, c);
                    blends_in_a_row = (v == a || v == b) ? 0 : blends_in_a_row + 1;
                    worst = std::max(worst, blends_in_a_row);
                }
                if (length >= 2 * frame_length) {
                    EXPECT_LE(worst, 1) << "component " << c;
                }
                // Even: each light frame pixel, between two dark ones, shows as much light as it
                // covers, within half a screen pixel.
                for (int pixel = 1; pixel < frame_length; pixel += 2) {
                    const double begin = double(pixel) * length / frame_length, end = begin + double(length) / frame_length;
                    double light_shown = 0;
                    for (int i = int(begin); i < std::min(length, int(std::ceil(end))); ++i)
                        light_shown += double(at(i, 0, c) - a) / (b - a);
                    EXPECT_NEAR(light_shown, end - begin, 0.5) << "frame pixel " << pixel << ", component " << c;
                }
            }
            // Across the other axis nothing changes.
            for (int other = 1; other < (across_rows ? size.width : size.height); other += 7)
                for (int i = 0; i < length; i += 5) ASSERT_EQ(at(i, other, 1), at(i, 0, 1));
        }
    }
}

// The frame pixel under each screen pixel's middle, for the screens of 256 colours.
TEST(scaler, indices_are_the_frame_pixels_under_the_middle)
{
    vga_state vga;
    for (int i = 0; i < frame_size; ++i) vga.frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (const size_case& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const bytes indices = scaled_indices(vga, size.width, size.height);
        ASSERT_EQ(indices.size(), size_t(size.width) * size.height);
        for (int y = 0; y < size.height; y += 3)
            for (int x = 0; x < size.width; x += 3) {
                const int fx = int((x + 0.5) * frame_width / size.width), fy = int((y + 0.5) * frame_height / size.height);
                ASSERT_EQ(indices[size_t(y) * size.width + x], vga.frame[fy * frame_width + fx]) << x << ", " << y;
            }
    }
}

// Whole screens against the independent scalers. Each component within 2 of theirs, for the
// rounding of their weights and of the positions.
TEST(scaler, the_test_card_scales_as_imagemagick_and_netpbm_scale_it)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert", "/usr/bin/pamscale", "/usr/bin/pnmtopng");
    scratch_folder folder;
    // The card's screen, made by vgaview-snap, as RGB.
    const std::string screen = folder.path("screen.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, screen, SAMPLES_DIR "/testcard.lbm"}).code, 0);
    const program_output rgb = run({"/usr/bin/convert", screen, "-depth", "8", "rgb:-"});
    ASSERT_EQ(rgb.out.size(), size_t{frame_size} * 3);
    const bytes frame(rgb.out.begin(), rgb.out.end());
    for (const size_case& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const frame_scaler scaler(size.width, size.height);
        bytes ours(size_t(size.width) * size.height * 3);
        scaler.rgb_rows(frame.data(), 0, size.height, ours.data(), size_t(size.width) * 3);
        const bytes theirs = sharp_reference(screen, size.width, size.height);
        ASSERT_EQ(theirs.size(), ours.size());
        int worst = 0;
        size_t worst_at = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int off = std::abs(int{ours[i]} - int{theirs[i]});
            if (off > worst) worst = off, worst_at = i;
        }
        EXPECT_LE(worst, 2) << "at pixel " << worst_at / 3 % size.width << ", " << worst_at / 3 / size.width;
    }
}

} // namespace
