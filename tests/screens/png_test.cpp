// The PNG writer, read back by readers of its own: libspng, ImageMagick (libpng) and pngcheck.
// The screen's PNG, which vgaview-snap writes, and an RGB PNG, which the thumbnailer writes.
#include <gtest/gtest.h>

#include <spng.h>

#include <memory>
#include <string>

#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"
#include "screens/png.hpp"

namespace {

struct spng_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// An RGB picture whose every byte tells its place: a row or a column that slips shows.
bytes rgb_pattern(uint32_t width, uint32_t height)
{
    bytes rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / (width * 3) * 31);
    return rgb;
}

TEST(png, the_screen_keeps_its_palette_and_size_and_says_its_pixels_are_5_wide_and_6_tall)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/identify", "/usr/bin/pngcheck");
    const scratch_folder dir;
    const std::string out = dir.path("card.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, out, SAMPLES_DIR "/testcard.lbm"}).code, 0);
    const png_screen s = read_png(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    EXPECT_EQ(s.ihdr.width, 320u);
    EXPECT_EQ(s.ihdr.height, 200u);
    EXPECT_EQ(s.ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_EQ(s.palette.size(), 768u);

    // pHYs: 6 pixels a unit across, 5 down, the unit unknown (0).
    const std::unique_ptr<spng_ctx, spng_deleter> context(spng_ctx_new(0));
    const bytes png = read_file(out);
    spng_set_png_buffer(context.get(), png.data(), png.size());
    spng_phys phys = {};
    ASSERT_EQ(spng_get_phys(context.get(), &phys), 0) << "no pHYs chunk";
    EXPECT_EQ(phys.ppu_x, 6u);
    EXPECT_EQ(phys.ppu_y, 5u);
    EXPECT_EQ(phys.unit_specifier, 0);

    EXPECT_EQ(run({"/usr/bin/identify", "-format", "%wx%h %x %y %U %[type]", out}).out, "320x200 6 5 Undefined Palette");
    const program_output checked = run({"/usr/bin/pngcheck", "-v", out});
    EXPECT_EQ(checked.code, 0) << checked.out;
    EXPECT_NE(checked.out.find("chunk pHYs at offset 0x00025, length 9: 6x5 pixels/unit (6:5)"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("320 x 200 image, 8-bit palette"), std::string::npos) << checked.out;
}

TEST(png, an_rgb_picture_reads_back_byte_for_byte)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert", "/usr/bin/pngcheck");
    const scratch_folder dir;
    struct size {
        uint32_t width, height;
    };
    // One pixel; a thumbnail's size; a width whose rows are no multiple of any word.
    for (const size s : {size{1, 1}, size{128, 96}, size{333, 7}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const bytes rgb = rgb_pattern(s.width, s.height);
        bytes png;
        std::string error;
        ASSERT_TRUE(encode_png_rgb(rgb, s.width, s.height, png, error)) << error;
        const std::string out = dir.path("rgb.png");
        write_file(out, png);

        const std::unique_ptr<spng_ctx, spng_deleter> context(spng_ctx_new(0));
        spng_set_png_buffer(context.get(), png.data(), png.size());
        spng_ihdr ihdr = {};
        ASSERT_EQ(spng_get_ihdr(context.get(), &ihdr), 0);
        EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_EQ(ihdr.bit_depth, 8);
        spng_phys phys = {};
        EXPECT_NE(spng_get_phys(context.get(), &phys), 0) << "square pixels need no pHYs";
        bytes decoded(rgb.size());
        ASSERT_EQ(spng_decode_image(context.get(), decoded.data(), decoded.size(), SPNG_FMT_RGB8, 0), 0);
        EXPECT_EQ(decoded, rgb) << "libspng";

        const program_output magick = run({"/usr/bin/convert", out, "-depth", "8", "rgb:-"});
        EXPECT_EQ(bytes(magick.out.begin(), magick.out.end()), rgb) << "ImageMagick";
        const program_output checked = run({"/usr/bin/pngcheck", out});
        EXPECT_EQ(checked.code, 0) << checked.out;
    }
}

TEST(png, pixels_that_do_not_match_the_size_are_refused)
{
    bytes png;
    std::string error;
    EXPECT_FALSE(encode_png_rgb(bytes(11), 2, 2, png, error));
    EXPECT_EQ(error, "the picture's size does not match its pixels");
    EXPECT_FALSE(encode_png_rgb({}, 0, 0, png, error));
}

} // namespace
