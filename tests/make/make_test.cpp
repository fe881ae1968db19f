// vgaview-make, run as a user runs it: the files that it writes as the viewer shows them (read
// back through vgaview-snap's PNG) and as ffmpeg's and netpbm's IFF readers read them; its
// steps that a run cannot show on their own (the packing, the check on the viewer).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <array>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "make/checking.hpp"
#include "make/iff.hpp"
#include "make/packing.hpp"
#include "make/size.hpp"
#include "tests/support/iff_fixtures.hpp"
#include "tests/support/oracles.hpp"
#include "tests/support/png_fixtures.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

constexpr auto time_limit = 60s;
constexpr int width = 320, height = 200;
constexpr size_t viewer_buffer = 64000;

// --- pictures made by the tests -----------------------------------------------------------

void put_le(bytes& out, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An 8-bit BMP of 320 x 200 register numbers and a palette of 256 red, green, blue.
bytes palette_bmp(const bytes& pixels, const bytes& palette)
{
    bytes file = {'B', 'M'};
    const uint32_t data_at = 14 + 40 + 1024;
    put_le(file, data_at + width * height, 4);
    put_le(file, 0, 4);
    put_le(file, data_at, 4);
    for (const uint32_t v : {40u, uint32_t(width), uint32_t(height)}) put_le(file, v, 4);
    put_le(file, 1, 2);  // planes
    put_le(file, 8, 2);  // bits a pixel
    for (int i = 0; i < 6; ++i) put_le(file, i == 4 ? 256 : 0, 4);
    for (int c = 0; c < 256; ++c) file.insert(file.end(), {palette[c * 3 + 2], palette[c * 3 + 1], palette[c * 3], 0});
    for (int y = height - 1; y >= 0; --y)
        file.insert(file.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    return file;
}

using colour_at_pixel = std::array<int, 3> (*)(int x, int y);

// A binary PPM of the given size, each pixel's colour from colour(x, y).
template <typename Colour> bytes ppm(int w, int h, Colour colour)
{
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    bytes file(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [r, g, b] = colour(x, y);
            file.insert(file.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
        }
    return file;
}

// An IFF FORM of the given type with one chunk: a BMHD of the size and planes given, or for
// another type a COMM chunk of the same bytes, as a song in AIFF begins.
bytes iff_form(const char (&type)[5], int w, int h, uint8_t planes)
{
    bitmap_header header;
    header.width = header.page_width = static_cast<uint16_t>(w);
    header.height = header.page_height = static_cast<uint16_t>(h);
    header.planes = planes;
    const bool picture = std::string(type) == "PBM " || std::string(type) == "ILBM";
    return ::iff_form(type, {picture ? bmhd_chunk(header) : iff_chunk("COMM", bmhd_data(header))});
}

bytes cut(bytes file)
{
    file.resize(file.size() / 2);
    return file;
}

// --- the screen as the viewer shows it, and as the other readers read the file ------------

struct rgb {
    int r, g, b;
    bool operator==(const rgb&) const = default;
};

rgb colour_at(const png_screen& s, int x, int y)
{
    const uint8_t reg = s.frame[y * width + x];
    return {s.palette[reg * 3], s.palette[reg * 3 + 1], s.palette[reg * 3 + 2]};
}

// Black, red, green, blue or neither: what a point of a test picture is meant to be.
char kind_of(rgb c)
{
    if (c == rgb{0, 0, 0}) return 'k';
    const int strong = 160, weak = 96;
    if (c.r > strong && c.g < weak && c.b < weak) return 'r';
    if (c.g > strong && c.r < weak && c.b < weak) return 'g';
    if (c.b > strong && c.r < weak && c.g < weak) return 'b';
    return '?';
}

class make_runs : public testing::Test {
protected:
    program_output make(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_MAKE};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv, {}, time_limit);
    }

    // vgaview-make on words, which must succeed without a word on standard error but the
    // line that tells a picture of few colours blended by scaling.
    void make_quietly(const std::vector<std::string>& words)
    {
        const program_output done = make(words);
        ASSERT_EQ(done.code, 0) << done.err;
        std::istringstream lines(done.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find(" colours were blended, scaling it to "), std::string::npos) << line;
    }

    // The screen that the viewer leaves for the file.
    png_screen shown(const std::string& file)
    {
        return snapped_screen(VGAVIEW_SNAP, file, dir.path("shown.png"), time_limit);
    }

    // ffmpeg's IFF decoder and netpbm's ilbmtoppm read file as the screen s shows it: the
    // same register numbers and colours, the same colour at every pixel.
    void expect_other_readers_agree(const std::string& file, const png_screen& s)
    {
        const program_output ffmpeg = run(
            {"/usr/bin/ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "pal8", "-"}, {}, time_limit);
        ASSERT_EQ(ffmpeg.code, 0) << ffmpeg.err;
        ASSERT_EQ(ffmpeg.out.size(), size_t{width * height + 1024});
        EXPECT_TRUE(std::equal(s.frame.begin(), s.frame.end(), ffmpeg.out.begin(),
                               [](uint8_t a, char b) { return a == uint8_t(b); }))
            << "ffmpeg reads other pixels";
        bytes ffmpeg_palette;  // the entries are native-endian ARGB words: blue, green, red, alpha
        for (size_t e = width * height; e < ffmpeg.out.size(); e += 4)
            ffmpeg_palette.insert(ffmpeg_palette.end(),
                                  {uint8_t(ffmpeg.out[e + 2]), uint8_t(ffmpeg.out[e + 1]), uint8_t(ffmpeg.out[e])});
        EXPECT_EQ(ffmpeg_palette, s.palette) << "ffmpeg reads other colours";

        const std::string netpbm = ilbmtoppm_pixels(file, time_limit);
        ASSERT_FALSE(netpbm.empty());
        int differing = 0;
        for (int i = 0; i < width * height; ++i) {
            const rgb read{uint8_t(netpbm[i * 3]), uint8_t(netpbm[i * 3 + 1]), uint8_t(netpbm[i * 3 + 2])};
            if (!(read == colour_at(s, i % width, i / width))) ++differing;
        }
        EXPECT_EQ(differing, 0) << "pixels that ilbmtoppm reads in another colour";
    }

    size_t size_of(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }

    const scratch_folder dir;
    const std::string out = dir.path("out.lbm");
};

// --- the round trip and the other readers -------------------------------------------------

class round_trip : public make_runs, public testing::WithParamInterface<const char*> {};

TEST_P(round_trip, the_viewers_screen_made_into_a_file_shows_as_the_same_screen)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg", "/usr/bin/ilbmtoppm");
    const std::string snap = dir.path("screen.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, snap, GetParam()}, {}, time_limit).code, 0);
    const png_screen before = read_png(snap);
    ASSERT_TRUE(before.decoded()) << before.error;

    make_quietly({out, snap});
    const png_screen after = shown(out);
    ASSERT_TRUE(after.decoded()) << after.error;
    EXPECT_EQ(after.frame, before.frame);
    EXPECT_EQ(after.palette, before.palette);
    expect_other_readers_agree(out, after);
}

INSTANTIATE_TEST_SUITE_P(make, round_trip,
                         testing::Values(PICTURES_DIR "/jungle-pbm.lbm", PICTURES_DIR "/badguy-pbm.lbm",
                                         SAMPLES_DIR "/testcard.lbm"),
                         [](const auto& test) {
                             std::string name = test.param;
                             name = name.substr(name.rfind('/') + 1);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

TEST_F(make_runs, a_full_hd_photo_fits_the_viewer_letterboxed_in_its_shape)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert", "/usr/bin/ffmpeg", "/usr/bin/ilbmtoppm");
    // Red at the top to blue at the bottom, with noise that packs badly.
    const std::string photo = dir.path("photo.jpg");
    const program_output made = run({"/usr/bin/convert", "-size", "1920x1080", "gradient:red-blue", "-attenuate",
                                     "0.5", "+noise", "Gaussian", "-quality", "90", photo},
                                    {}, time_limit);
    ASSERT_EQ(made.code, 0) << made.err;

    const program_output done = make({out, photo});
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_LE(size_of(out), viewer_buffer);
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    // 16:9 on the 4:3 screen: 150 rows of picture between bars of 25.
    for (int x = 0; x < width; x += 7) {
        EXPECT_EQ(kind_of(colour_at(s, x, 24)), 'k') << x;
        EXPECT_EQ(kind_of(colour_at(s, x, 175)), 'k') << x;
    }
    const auto row_mean = [&](int y) {
        rgb sum{0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const rgb c = colour_at(s, x, y);
            sum.r += c.r, sum.g += c.g, sum.b += c.b;
        }
        return rgb{sum.r / width, sum.g / width, sum.b / width};
    };
    EXPECT_GT(row_mean(30).r, row_mean(30).b + 100);
    EXPECT_GT(row_mean(170).b, row_mean(170).r + 100);
    expect_other_readers_agree(out, s);
}

// Random register numbers in 256 random colours: no packing of them, undithered or not,
// fits the viewer's buffer. With colours that the DAC shows exactly, the palette is kept.
class worst_case : public make_runs, public testing::WithParamInterface<bool> {};

TEST_P(worst_case, random_pixels_of_256_colours_still_make_a_file_that_fits)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg", "/usr/bin/ilbmtoppm");
    const bool exact_colours = GetParam();
    std::mt19937 random(2024);
    bytes pixels(width * height), palette(768), dac(768);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
    for (size_t i = 0; i < palette.size(); ++i) {
        dac[i] = static_cast<uint8_t>(random() % 64);
        palette[i] = exact_colours ? png_level(dac[i]) : static_cast<uint8_t>(png_level(dac[i]) ^ 1);
    }
    const std::string picture = dir.path("noise.bmp");
    write_file(picture, palette_bmp(pixels, palette));

    const program_output done = make({out, picture});
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1)
        << "one line tells what was given up: " << done.err;
    EXPECT_LE(size_of(out), viewer_buffer);
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    if (exact_colours) {
        EXPECT_EQ(s.palette, png_palette(dac));
    }
    expect_other_readers_agree(out, s);
}

INSTANTIATE_TEST_SUITE_P(make, worst_case, testing::Bool(),
                         [](const auto& test) { return test.param ? "exact_in_the_dac" : "rounded_to_the_dac"; });

// --- fitting -----------------------------------------------------------------------------

struct point {
    int x, y;
    char kind; // as kind_of
};

struct fit_case {
    const char* name;
    bool tall;        // bands red, green, blue from the top down; else from the left
    const char* fit;
    std::vector<point> points;
};

void PrintTo(const fit_case& c, std::ostream* os)
{
    *os << c.name;
}

class fitting : public make_runs, public testing::WithParamInterface<fit_case> {};

TEST_P(fitting, the_picture_lies_on_the_screen_as_the_fit_puts_it)
{
    // Three square bands: 4 times as long as wide, so the middle 4:3 is green alone.
    const fit_case& c = GetParam();
    const std::string picture = dir.path("bands.ppm");
    write_file(picture, ppm(c.tall ? 300 : 1200, c.tall ? 1200 : 300, [&](int x, int y) {
        const int band = (c.tall ? y : x) / 400;
        return std::array<int, 3>{band == 0 ? 255 : 0, band == 1 ? 255 : 0, band == 2 ? 255 : 0};
    }));
    make_quietly({"--fit", c.fit, out, picture});
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    for (const point& p : c.points) EXPECT_EQ(kind_of(colour_at(s, p.x, p.y)), p.kind) << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(
    make, fitting,
    testing::Values(
        // 4:1 on 4:3: 67 rows from row 66; 1:4: 60 columns from column 130.
        fit_case{"wide_letterboxed_above_and_below", false, "letterbox",
                 {{160, 10, 'k'}, {160, 65, 'k'}, {160, 66, 'g'}, {160, 132, 'g'}, {160, 133, 'k'}, {160, 190, 'k'},
                  {20, 100, 'r'}, {300, 100, 'b'}}},
        fit_case{"tall_letterboxed_left_and_right", true, "letterbox",
                 {{10, 100, 'k'}, {129, 100, 'k'}, {130, 100, 'g'}, {189, 100, 'g'}, {190, 100, 'k'}, {310, 100, 'k'},
                  {160, 20, 'r'}, {160, 180, 'b'}}},
        fit_case{"wide_stretched", false, "stretch", {{20, 0, 'r'}, {160, 199, 'g'}, {300, 0, 'b'}, {319, 199, 'b'}}},
        fit_case{"tall_stretched", true, "stretch", {{0, 20, 'r'}, {319, 100, 'g'}, {0, 180, 'b'}, {319, 199, 'b'}}},
        fit_case{"wide_cropped", false, "crop", {{0, 0, 'g'}, {319, 0, 'g'}, {0, 199, 'g'}, {319, 199, 'g'}}},
        fit_case{"tall_cropped", true, "crop", {{0, 0, 'g'}, {319, 0, 'g'}, {0, 199, 'g'}, {319, 199, 'g'}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(make_runs, a_one_bit_picture_is_cropped_to_its_middle_too)
{
    // A 1-bit PBM, white in the middle band only, each row 150 bytes of 8 pixels (1 is black).
    const std::string picture = dir.path("bands.pbm");
    const std::string header = "P4\n1200 300\n";
    bytes file(header.begin(), header.end());
    for (int y = 0; y < 300; ++y)
        for (int byte = 0; byte < 150; ++byte) file.push_back(byte >= 50 && byte < 100 ? 0x00 : 0xFF);
    write_file(picture, file);
    make_quietly({"--fit", "crop", out, picture});
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    for (const auto& [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}})
        EXPECT_EQ(colour_at(s, x, y), (rgb{255, 255, 255}));
}

// --- dithering ---------------------------------------------------------------------------

// Whether some register of a row comes back after another: nearest colours along a row of
// steadily changing colour each make one stretch, and dithering mixes them.
bool some_register_comes_back(const png_screen& s)
{
    for (int y = 0; y < height; ++y) {
        std::set<uint8_t> left_behind;
        for (int x = 1; x < width; ++x) {
            const uint8_t here = s.frame[y * width + x], before = s.frame[y * width + x - 1];
            if (here == before) continue;
            if (left_behind.count(here)) return true;
            left_behind.insert(before);
        }
    }
    return false;
}

TEST_F(make_runs, dithering_mixes_colours_and_dither_none_keeps_them_apart)
{
    // Red rising to the right, green downward: far more colours than 256.
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(width, height, [](int x, int y) {
        return std::array<int, 3>{x * 255 / (width - 1), y * 255 / (height - 1), 128};
    }));

    make_quietly({out, picture});
    EXPECT_TRUE(some_register_comes_back(shown(out)));
    make_quietly({"--dither", "none", out, picture});
    EXPECT_FALSE(some_register_comes_back(shown(out)));
}

// How close a file's screen, as ffmpeg reads it, comes to the picture as ffmpeg reads it, in
// dB over red, green and blue; and the closest that any picture in the DAC's colours comes, each
// component shown at the 6-bit level nearest it.
struct closeness {
    double made, dac_steps;
};

closeness closeness_of(const std::string& file, const std::string& picture)
{
    const auto rgb24 = [](const std::string& path) {
        const program_output read =
            run({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, {}, time_limit);
        EXPECT_EQ(read.code, 0) << read.err;
        return bytes(read.out.begin(), read.out.end());
    };
    const bytes made = rgb24(file), source = rgb24(picture);
    EXPECT_EQ(made.size(), source.size());
    double made_error = 0, dac_error = 0;
    for (size_t i = 0; i < std::min(made.size(), source.size()); ++i) {
        int nearest = 255;
        for (int v = 0; v < 64; ++v) nearest = std::min(nearest, std::abs(png_level(uint8_t(v)) - source[i]));
        made_error += double(made[i] - source[i]) * (made[i] - source[i]);
        dac_error += double(nearest) * nearest;
    }
    const auto db = [&](double error) { return 10 * std::log10(255.0 * 255.0 * double(source.size()) / error); };
    return {db(made_error), db(dac_error)};
}

struct gradient_case {
    const char* name;
    colour_at_pixel colour;
    double most_below; // dB below the DAC's own steps
};

void PrintTo(const gradient_case& c, std::ostream* os)
{
    *os << c.name;
}

class smooth_gradients : public make_runs, public testing::WithParamInterface<gradient_case> {};

// A pixel whose nearest DAC colour the palette holds takes it, whatever the dithering around
// it: no colour comes nearer. Taken by its top 6 bits instead, as the viewer reads a colour
// map, such a grey came 1.3 dB (of 256 colours) and 1.6 dB (of more) below the DAC's steps.
TEST_P(smooth_gradients, come_as_close_as_the_dacs_own_steps_allow)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    const gradient_case& c = GetParam();
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(width, height, c.colour));
    const program_output done = make({out, picture});
    ASSERT_EQ(done.code, 0) << done.err;
    const closeness close = closeness_of(out, picture);
    EXPECT_GE(close.made, close.dac_steps - c.most_below) << "the DAC's steps: " << close.dac_steps << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    make, smooth_gradients,
    testing::Values(
        // Grey from the top left corner to the bottom right: 256 colours, which the DAC shows
        // as 64, dithered between those.
        gradient_case{"diagonal_grey_of_256_colours",
                      [](int x, int y) {
                          const int grey = (x + y) * 255 / (width + height - 2);
                          return std::array<int, 3>{grey, grey, grey};
                      },
                      0.25},
        // Grey from left to right, each component a level off at random: thousands of colours.
        gradient_case{"grey_of_many_colours",
                      [](int x, int y) {
                          const auto off = [&](int c) { return int((x * 2654435761u ^ y * 40503u ^ c * 977u) % 3) - 1; };
                          const int grey = x * 255 / (width - 1);
                          return std::array<int, 3>{std::clamp(grey + off(0), 0, 255), std::clamp(grey + off(1), 0, 255),
                                                    std::clamp(grey + off(2), 0, 255)};
                      },
                      1.25}),
    [](const auto& test) { return std::string(test.param.name); });

// --- pictures of other kinds, bad input, the output file ---------------------------------

struct picture_kind {
    const char* name;
    std::vector<std::string> writer; // run with the PPM's path and the picture's appended
    const char* extension;
};

void PrintTo(const picture_kind& k, std::ostream* os)
{
    *os << k.name;
}

class picture_kinds : public make_runs, public testing::WithParamInterface<picture_kind> {};

TEST_P(picture_kinds, a_picture_of_each_kind_is_read)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert", "/usr/bin/ppmtoilbm");
    // 64 x 48, so at 4:3 it fills the screen: red on the left, blue on the right.
    const std::string ppm_path = dir.path("halves.ppm");
    write_file(ppm_path, ppm(64, 48, [](int x, int) {
        return std::array<int, 3>{x < 32 ? 255 : 0, 0, x < 32 ? 0 : 255};
    }));
    const std::string picture = dir.path(std::string("halves.") + GetParam().extension);
    std::vector<std::string> writer = GetParam().writer;
    writer.push_back(ppm_path);
    // netpbm writes to standard output, ImageMagick to a name.
    const bool to_standard_output = writer[0].find("/ppmto") != std::string::npos;
    if (!to_standard_output) writer.push_back(picture);
    const program_output written = run(writer, {}, time_limit);
    ASSERT_EQ(written.code, 0) << written.err;
    if (to_standard_output) write_file(picture, bytes(written.out.begin(), written.out.end()));

    make_quietly({out, picture});
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    EXPECT_EQ(kind_of(colour_at(s, 80, 100)), 'r');
    EXPECT_EQ(kind_of(colour_at(s, 240, 100)), 'b');
}

INSTANTIATE_TEST_SUITE_P(
    make, picture_kinds,
    testing::Values(picture_kind{"png", {"/usr/bin/convert"}, "png"}, picture_kind{"jpeg", {"/usr/bin/convert"}, "jpg"},
                    picture_kind{"gif", {"/usr/bin/convert"}, "gif"}, picture_kind{"bmp", {"/usr/bin/convert"}, "bmp"},
                    picture_kind{"tiff", {"/usr/bin/convert"}, "tiff"},
                    picture_kind{"webp", {"/usr/bin/convert"}, "webp"},
                    picture_kind{"planar_ilbm", {"/usr/bin/ppmtoilbm"}, "lbm"},
                    picture_kind{"ilbm_of_24_planes", {"/usr/bin/ppmtoilbm", "-24force"}, "lbm"},
                    picture_kind{"ham_ilbm", {"/usr/bin/ppmtoilbm", "-hamforce"}, "lbm"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(make_runs, an_animated_gif_gives_its_first_frame)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert");
    // 4:3 already, so it fills the screen: red, then blue.
    const std::string gif = dir.path("anim.gif");
    const program_output made =
        run({"/usr/bin/convert", "-size", "64x48", "xc:red", "xc:blue", "-loop", "0", gif}, {}, time_limit);
    ASSERT_EQ(made.code, 0) << made.err;
    make_quietly({out, gif});
    const png_screen s = shown(out);
    ASSERT_TRUE(s.decoded()) << s.error;
    for (const auto& [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}})
        EXPECT_EQ(colour_at(s, x, y), (rgb{255, 0, 0}));
}

TEST_F(make_runs, a_large_jpeg_is_read_at_a_smaller_scale_where_it_has_one_and_whole_where_not)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    // 5120 x 3200, made by ffmpeg of 160 x 100 (a DCT JPEG is decoded at half of that, still
    // 8 times the screen), red on the left, blue on the right, in a baseline JPEG and in a
    // lossless one, which has no smaller scale.
    const std::string ppm_path = dir.path("halves.ppm");
    write_file(ppm_path, ppm(160, 100, [](int x, int) {
        return std::array<int, 3>{x < 80 ? 255 : 0, 0, x < 80 ? 0 : 255};
    }));
    for (const char* codec : {"mjpeg", "ljpeg"}) {
        SCOPED_TRACE(codec);
        const std::string jpeg = dir.path(std::string(codec) + ".jpg");
        const program_output written =
            run({"/usr/bin/ffmpeg", "-v", "error", "-i", ppm_path, "-vf", "scale=5120:3200:flags=neighbor", "-c:v", codec, "-pix_fmt",
                 std::string(codec) == "ljpeg" ? "bgr24" : "yuvj444p", jpeg},
                {}, time_limit);
        ASSERT_EQ(written.code, 0) << written.err;
        make_quietly({out, jpeg});
        const png_screen s = shown(out);
        ASSERT_TRUE(s.decoded()) << s.error;
        EXPECT_EQ(kind_of(colour_at(s, 80, 100)), 'r');
        EXPECT_EQ(kind_of(colour_at(s, 240, 100)), 'b');
        unlink(out.c_str());
    }
}

// A PNG of w x h pixels of one colour: a few kilobytes for a picture of millions of pixels.
bytes flat_png(uint32_t w, uint32_t h)
{
    bytes rows;
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), size_t{w} * 3, 0x80);
    }
    return packed_png(w, h, rows);
}

// A GIF of one pixel on a logical screen of w x h: the screen's descriptor with a table of 2,
// the picture's descriptor, its LZW data (clear, entry 0, end: 3 bits each), the trailer.
bytes one_pixel_gif(uint16_t w, uint16_t h)
{
    bytes file = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0};
    file.insert(file.end(), {0, 0, 0, 255, 255, 255, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'});
    return file;
}

// The start of an ILBM whose BODY claims 2 GB: the file is made that large, sparse.
bytes ilbm_of_a_huge_body()
{
    bytes file = iff_form("ILBM", 320, 200, 8);
    file = iff_chunks({file, iff_chunk_claiming("BODY", 0x77359400, {})});
    return file;
}

struct bad_input {
    const char* name;
    bytes (*content)(const std::string& dir);
    const char* reason;          // what the line says, after the name
    uint64_t sparse_size = 0;    // the file made this long, with no more written; 0: as it is
};

void PrintTo(const bad_input& b, std::ostream* os)
{
    *os << b.name;
}

class bad_inputs : public make_runs, public testing::WithParamInterface<bad_input> {};

bytes converted(const std::string& dir, const char* name)
{
    const std::string path = dir + "/" + name;
    const program_output made = run({"/usr/bin/convert", "-size", "640x480", "plasma:", path}, {}, time_limit);
    if (made.code != 0) ADD_FAILURE() << "convert: " << made.err;
    bytes file = read_file(path);
    unlink(path.c_str());
    return file;
}

// The address space that any input leaves vgaview-make within: a bound on its memory.
constexpr char memory_bound[] = "ulimit -v 1048576 && ";

TEST_P(bad_inputs, give_one_line_and_code_1_and_leave_no_file)
{
    if (std::string(GetParam().name).rfind("truncated", 0) == 0) SKIP_WITHOUT_ORACLES("/usr/bin/convert");
    const std::string picture = dir.path("picture");
    write_file(picture, GetParam().content(dir.path("")));
    if (GetParam().sparse_size > 0) {
        ASSERT_EQ(truncate(picture.c_str(), off_t(GetParam().sparse_size)), 0);
    }
    const bytes earlier = iff_form("PBM ", 320, 200, 8);
    write_file(out, earlier);

    // A build with AddressSanitizer reserves terabytes of address space before main, so the
    // bound on memory holds only where a run can start under it at all.
    const bool bounded = run({"/bin/sh", "-c", std::string(memory_bound) + "exec \"$0\" --version", VGAVIEW_MAKE}).code == 0;
    const program_output done =
        run({"/bin/sh", "-c", std::string(bounded ? memory_bound : "") + "exec \"$0\" \"$1\" \"$2\"", VGAVIEW_MAKE, out,
             picture},
            {}, time_limit);
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot read \"" + picture + "\": " + GetParam().reason + "\n");
    EXPECT_EQ(read_file(out), earlier) << "the old file is kept";
    EXPECT_EQ(folder_entries(dir.path("")), (std::vector<std::string>{"out.lbm", "picture"}));
}

INSTANTIATE_TEST_SUITE_P(
    make, bad_inputs,
    testing::Values(
        bad_input{"empty", [](const std::string&) { return bytes{}; }, "the file is empty"},
        bad_input{"text", [](const std::string&) { return bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
                  "not a picture of a kind that is read"},
        bad_input{"huge_size_declared", [](const std::string&) { return png_file(10000, 10000, {}); },
                  "the picture is 10000 x 10000 pixels, more than the 40000000 that are read"},
        bad_input{"two_million_pixels_wide", [](const std::string&) { return flat_png(2'000'000, 1); },
                  "the picture is 2000000 x 1 pixels, wider or higher than the 16384 that are read"},
        bad_input{"png_padded_to_2047_mib", [](const std::string&) { return flat_png(640, 480); },
                  "the file is larger than the 128 MiB that are read", uint64_t{2047} << 20},
        bad_input{"ilbm_body_of_2_gb", [](const std::string&) { return ilbm_of_a_huge_body(); },
                  "the file is larger than the 128 MiB that are read", uint64_t{2'000'000'100}},
        // A text chunk claiming 1 GiB, which libavformat would allocate before it reads it.
        bad_input{"iff_text_chunk_claiming_1_gib",
                  [](const std::string&) {
                      return ::iff_form("PBM ", {bmhd_chunk(), iff_chunk("CMAP", test_colour_map()),
                                                 iff_chunk_claiming("ANNO", 0x40000000, {'h', 'i'})});
                  },
                  "the picture is damaged or cut short"},
        bad_input{"truncated_png", [](const std::string& d) { return cut(converted(d, "p.png")); },
                  "the picture is damaged or cut short"},
        bad_input{"truncated_jpeg", [](const std::string& d) { return cut(converted(d, "p.jpg")); },
                  "the picture is damaged or cut short"},
        bad_input{"truncated_gif", [](const std::string& d) { return cut(converted(d, "p.gif")); },
                  "the picture is damaged or cut short"},
        bad_input{"gif_screen_20000_wide", [](const std::string&) { return one_pixel_gif(20000, 1); },
                  "the picture is 20000 x 1 pixels, wider or higher than the 16384 that are read"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- faithful to the picture's own colours ------------------------------------------------

// ffmpeg's reading of the first picture of a file as 8-bit RGB, row after row, w x h pixels.
bytes ffmpeg_rgb(const std::string& file, size_t w, size_t h)
{
    const program_output read = run(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
        {}, time_limit);
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out.size(), w * h * 3) << file;
    return bytes(read.out.begin(), read.out.end());
}

// An 8-bit level as the DAC shows the value that the viewer makes of it: its top 6 bits.
uint8_t in_dac(uint8_t level)
{
    return png_level(level >> 2);
}

struct few_colours {
    const char* name;
    std::string (*make)(const std::string& dir);  // the picture's path
    int scale;                                     // its pixels to one of the screen's
};

void PrintTo(const few_colours& f, std::ostream* os)
{
    *os << f.name;
}

class few_colour_pictures : public make_runs, public testing::WithParamInterface<few_colours> {};

TEST_P(few_colour_pictures, keep_their_colours_pixel_for_pixel_without_dithering)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg", "/usr/bin/convert");
    const std::string picture = GetParam().make(dir.path(""));
    const size_t scale = static_cast<size_t>(GetParam().scale);
    const bytes source = ffmpeg_rgb(picture, width * scale, height * scale);
    make_quietly({out, picture});
    const bytes made = ffmpeg_rgb(out, width, height);
    ASSERT_EQ(made.size(), size_t{width * height * 3});
    int differing = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c)
                if (made[(y * width + x) * 3 + c] != in_dac(source[((y * scale) * width * scale + x * scale) * 3 + c]))
                    ++differing;
    EXPECT_EQ(differing, 0) << "components that are not the picture's own in the DAC";
}

INSTANTIATE_TEST_SUITE_P(
    make, few_colour_pictures,
    testing::Values(
        // An Amiga sprite sheet of 85 colours in bit-planes.
        few_colours{"planar_sprite_sheet", [](const std::string&) { return std::string(PICTURES_DIR "/jungle.lbm"); }, 1},
        // 255 colours of a palette of MS-DOS's 6-bit values times 4, as a PCX.
        few_colours{"pcx_of_a_dos_palette",
                    [](const std::string& d) {
                        write_file(d + "dos.ppm", ppm(width, height, [](int x, int y) {
                                       const int i = (x / 20 + y / 13 * 16) % 255;
                                       return std::array<int, 3>{4 * (i % 64), 4 * (i / 4 % 64), 4 * (63 - i % 64)};
                                   }));
                        run({"/usr/bin/convert", d + "dos.ppm", "-type", "Palette", d + "dos.pcx"}, {}, time_limit);
                        return d + "dos.pcx";
                    },
                    1},
        // Pixel art of 200 colours at twice the screen's size, each of its pixels 2 x 2.
        few_colours{"pixel_art_at_twice_the_size",
                    [](const std::string& d) {
                        write_file(d + "art.ppm", ppm(2 * width, 2 * height, [](int x, int y) {
                                       const int i = (x / 16 + y / 16 * 40) % 200;
                                       return std::array<int, 3>{i, 255 - i, (i * 5) % 256};
                                   }));
                        return d + "art.ppm";
                    },
                    2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(make_runs, a_dithered_picture_of_few_colours_at_twice_the_size_keeps_its_tone)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    // Black and white pixels in turn, 640 x 400: mid grey seen from afar, which sampling every
    // other pixel would make all black.
    const std::string picture = dir.path("checks.ppm");
    write_file(picture, ppm(2 * width, 2 * height, [](int x, int y) {
        const int level = (x + y) % 2 ? 255 : 0;
        return std::array<int, 3>{level, level, level};
    }));
    make_quietly({"--dither", "none", out, picture});
    const bytes made = ffmpeg_rgb(out, width, height);
    ASSERT_EQ(made.size(), size_t{width * height * 3});
    double sum = 0;
    for (const uint8_t level : made) sum += level;
    const double mean = sum / static_cast<double>(made.size());
    EXPECT_GT(mean, 100);
    EXPECT_LT(mean, 155);
}

TEST_F(make_runs, colours_that_the_dac_shows_alike_are_merged_and_said_so)
{
    // 101 and 100 have the same top 6 bits; 104 does not.
    const std::string picture = dir.path("near.ppm");
    write_file(picture, ppm(width, height, [](int x, int) { return std::array<int, 3>{x < 100 ? 100 : x < 200 ? 101 : 104, 0, 0}; }));
    const program_output done = make({out, picture});
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "vgaview-make: \"" + out + "\": 1 of the picture's colours merged with others that the DAC shows alike\n");
    const png_screen s = shown(out);
    EXPECT_EQ(colour_at(s, 150, 100), colour_at(s, 50, 100));
    EXPECT_NE(colour_at(s, 250, 100), colour_at(s, 50, 100));
}

TEST_F(make_runs, a_grey_picture_keeps_its_darkest_and_brightest_levels)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    // Three bands of grey, 640 x 480 so that it is scaled, as a PGM of unstated range.
    const std::string header = "P5\n640 480\n255\n";
    bytes pgm(header.begin(), header.end());
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pgm.push_back(x < 213 ? 20 : x < 426 ? 130 : 243);
    const std::string picture = dir.path("grey.pgm");
    write_file(picture, pgm);
    make_quietly({out, picture});
    const bytes made = ffmpeg_rgb(out, width, height);
    ASSERT_EQ(made.size(), size_t{width * height * 3});
    for (const auto& [x, level] : {std::pair{50, 20}, {160, 130}, {270, 243}})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(made[(100 * width + x) * 3 + c], level) << "at x = " << x;
}

TEST_F(make_runs, transparent_parts_do_not_bleed_their_colour_into_the_edges)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    // Red stripes on transparent white, as a PNG with alpha of 640 x 480.
    bytes rows;
    for (int y = 0; y < 480; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 640; ++x) {
            const bool red = x / 7 % 2 == 0;
            rows.insert(rows.end(), {255, uint8_t(red ? 0 : 255), uint8_t(red ? 0 : 255), uint8_t(red ? 255 : 0)});
        }
    }
    const std::string picture = dir.path("stripes.png");
    write_file(picture, packed_png(640, 480, rows, 6));
    // Stripes so narrow pack badly, and a line says which rows were made simpler.
    const program_output done = make({"--dither", "none", out, picture});
    ASSERT_EQ(done.code, 0) << done.err;
    const bytes made = ffmpeg_rgb(out, width, height);
    ASSERT_EQ(made.size(), size_t{width * height * 3});
    int most_green_or_blue = 0;
    for (size_t i = 0; i < made.size(); i += 3) most_green_or_blue = std::max({most_green_or_blue, int(made[i + 1]), int(made[i + 2])});
    EXPECT_LE(most_green_or_blue, 4) << "white from the transparent pixels shows at the stripes' edges";
}

TEST_F(make_runs, an_output_that_cannot_be_written_is_one_line_and_code_1)
{
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(32, 24, [](int x, int y) { return std::array<int, 3>{x * 8, y * 10, 0}; }));

    const program_output missing = make({dir.path("no/such/folder.lbm"), picture});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string locked = dir.path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const program_output refused = run_unprivileged({VGAVIEW_MAKE, locked + "/out.lbm", picture}, {}, time_limit);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "vgaview-make: cannot write \"" + locked + "/out.lbm\": Permission denied\n");
    EXPECT_TRUE(folder_entries(locked).empty());
}

TEST_F(make_runs, only_a_file_that_it_could_have_written_is_replaced)
{
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(32, 24, [](int x, int y) { return std::array<int, 3>{x * 8, y * 10, 0}; }));
    // Its own earlier output, and an empty file, are replaced.
    make_quietly({out, picture});
    make_quietly({out, picture});
    EXPECT_TRUE(shown(out).decoded());
    const std::string empty = dir.path("empty.lbm");
    write_file(empty, {});
    make_quietly({empty, picture});
    EXPECT_EQ(folder_entries(dir.path("")), (std::vector<std::string>{"empty.lbm", "gradient.ppm", "out.lbm"}))
        << "no temporary file stays";

    // Any other file is kept: other IFF files, the picture itself, the names swapped.
    const std::string planar = dir.path("amiga-original.lbm");
    write_file(planar, fixture(PICTURES_DIR "/jungle.lbm"));
    struct refused {
        const char* what;
        std::string output;
        bytes content;  // written first, unless empty
    };
    for (const refused& r : {refused{"a planar ILBM", planar, {}},
                             refused{"a song in AIFF", dir.path("song.aiff"), iff_form("AIFF", 0, 0, 0)},
                             refused{"a PBM of another size", dir.path("big.lbm"), iff_form("PBM ", 640, 480, 8)},
                             refused{"a PBM of 16 colours", dir.path("few.lbm"), iff_form("PBM ", 320, 200, 4)},
                             refused{"a chunky picture's start alone", dir.path("short.lbm"),
                                     {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '}},
                             refused{"the picture itself", picture, {}}}) {
        SCOPED_TRACE(r.what);
        if (!r.content.empty()) write_file(r.output, r.content);
        const bytes before = read_file(r.output);
        const program_output done = make({r.output, picture});
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(done.err.rfind("vgaview-make: not writing \"" + r.output + "\": ", 0), 0u) << done.err;
        EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
        EXPECT_EQ(read_file(r.output), before);
    }

    // In the order of other tools (the picture first), the line says which name comes first,
    // whether the second name is there or not.
    const bytes ppm_file = read_file(picture);
    for (const std::string& second : {out, dir.path("NEW.LBM")}) {
        const program_output swapped = make({picture, second});
        EXPECT_EQ(swapped.code, 1);
        EXPECT_NE(swapped.err.find("the file to write comes first: vgaview-make OUT PICTURE"), std::string::npos)
            << swapped.err;
        EXPECT_EQ(read_file(picture), ppm_file);
    }
}

// A picture of one colour, as a PPM of 64 x 48.
bytes plain(std::array<int, 3> colour)
{
    return ppm(64, 48, [&](int, int) { return colour; });
}

TEST_F(make_runs, a_picture_is_named_as_a_file_never_as_a_url_a_pattern_or_a_protocol)
{
    const std::array<int, 3> red = {255, 0, 0}, blue = {0, 0, 255};
    struct named {
        const char* name;
        std::vector<std::pair<std::string, bytes>> files;  // in the folder, besides the picture
        std::string picture;                                 // as given to vgaview-make
        bool made;
    };
    const std::vector<named> cases = {
        {"a name with a pattern's %d", {{"photo%d.ppm", plain(red)}, {"photo1.ppm", plain(blue)}}, "photo%d.ppm", true},
        {"a name with a colon", {{"12:00.ppm", plain(red)}}, "12:00.ppm", true},
        {"file: before a picture's name", {{"red.ppm", plain(red)}}, "file:red.ppm", false},
        {"pipe:", {}, "pipe:0", false},
    };
    for (const named& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_folder folder;
        for (const auto& [name, content] : c.files) write_file(folder.path(name), content);
        const std::string output = folder.path("out.lbm");
        // Standard input holds a picture too, for a name that would read it.
        write_file(folder.path("stdin.ppm"), plain(blue));
        const program_output done = run({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" out.lbm \"$2\" < stdin.ppm",
                                         folder.path(""), VGAVIEW_MAKE, c.picture},
                                        {}, time_limit);
        if (!c.made) {
            EXPECT_EQ(done.code, 1);
            EXPECT_EQ(access(output.c_str(), F_OK), -1) << "a file was made";
            continue;
        }
        ASSERT_EQ(done.code, 0) << done.err;
        const png_screen s = shown(output);
        ASSERT_TRUE(s.decoded()) << s.error;
        EXPECT_EQ(colour_at(s, 160, 100), (rgb{255, 0, 0})) << "another file was read";
    }
}

TEST_F(make_runs, a_url_is_a_name_of_a_file_and_nothing_is_fetched)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/picture.png";

    const program_output done = make({out, url});
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot read \"" + url + "\": No such file or directory\n");
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "vgaview-make connected to the server";
    close(server);
}

TEST_F(make_runs, a_list_of_other_files_or_a_playlist_is_not_a_picture)
{
    const std::string secret = dir.path("secret.ppm");
    write_file(secret, plain({255, 255, 255}));
    for (const std::string& list : {std::string("ffconcat version 1.0\nfile secret.ppm\n"),
                                    std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsecret.ppm\n")}) {
        const std::string evil = dir.path("evil.png");
        write_file(evil, bytes(list.begin(), list.end()));
        const program_output done = make({out, evil});
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(done.err, "vgaview-make: cannot read \"" + evil + "\": not a picture of a kind that is read\n");
        EXPECT_EQ(access(out.c_str(), F_OK), -1);
    }
}

TEST_F(make_runs, a_picture_comes_through_a_pipe_as_dash_or_dev_stdin)
{
    // A screen that vgaview-snap wrote comes back exactly, its PNG read from a pipe.
    const std::string snap = dir.path("screen.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, snap, SAMPLES_DIR "/testcard.lbm"}, {}, time_limit).code, 0);
    const png_screen before = read_png(snap);
    ASSERT_TRUE(before.decoded()) << before.error;
    for (const char* name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const program_output done =
            run({"/bin/sh", "-c", "cat \"$0\" | exec \"$1\" \"$2\" \"$3\"", snap, VGAVIEW_MAKE, out, name}, {}, time_limit);
        ASSERT_EQ(done.code, 0) << done.err;
        const png_screen after = shown(out);
        EXPECT_EQ(after.frame, before.frame);
        EXPECT_EQ(after.palette, before.palette);
        unlink(out.c_str());
    }

    // Named twice in a run over a folder, under any of its names, standard input is read whole
    // by the first; the second finds it empty. A picture of 768 KB comes through the pipe in
    // several parts.
    const std::string large = dir.path("large.ppm");
    write_file(large, ppm(640, 400, [](int, int) { return std::array<int, 3>{0, 0, 255}; }));
    for (const char* second : {"/dev/stdin", "/dev/fd/0"}) {
        SCOPED_TRACE(second);
        const std::string folder = dir.path(std::string("DOS") + (second[5] == 's' ? "1" : "2"));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const program_output twice = run(
            {"/bin/sh", "-c", "cat \"$0\" | exec \"$1\" -o \"$2\" - \"$3\"", large, VGAVIEW_MAKE, folder, second},
            {}, time_limit);
        EXPECT_EQ(twice.code, 1);
        EXPECT_EQ(twice.err, "vgaview-make: cannot read \"" + std::string(second) + "\": the file is empty\n");
        const png_screen first = shown(folder + "/STDIN.LBM");
        ASSERT_TRUE(first.decoded()) << first.error;
        EXPECT_EQ(colour_at(first, 160, 100), (rgb{0, 0, 255}));
    }
}

mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(make_runs, its_check_needs_no_permission_that_the_final_mode_takes_away)
{
    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(32, 24, [](int x, int y) { return std::array<int, 3>{x * 8, y * 10, 0}; }));
    // A umask that leaves the owner only reading, and an earlier output of mode 0444.
    const std::string masked = dir.path("masked.lbm"), read_only = dir.path("read-only.lbm");
    const program_output under_mask = run_unprivileged(
        {"/bin/sh", "-c", "umask 0277 && exec \"$0\" \"$1\" \"$2\"", VGAVIEW_MAKE, masked, picture}, {}, time_limit);
    EXPECT_EQ(under_mask.code, 0) << under_mask.err;
    EXPECT_EQ(mode_of(masked), 0400u);
    ASSERT_EQ(run_unprivileged({VGAVIEW_MAKE, read_only, picture}, {}, time_limit).code, 0);
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    const program_output replaced =
        run_unprivileged({VGAVIEW_MAKE, "--dither", "none", read_only, picture}, {}, time_limit);
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_EQ(mode_of(read_only), 0444u);
}

TEST_F(make_runs, its_check_needs_no_proc)
{
    if (getuid() != 0) GTEST_SKIP() << "hiding /proc in a mount namespace of its own takes root";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer itself needs /proc";
#endif
    const std::string picture = dir.path("gradient.ppm");
    write_file(picture, ppm(32, 24, [](int x, int y) { return std::array<int, 3>{x * 8, y * 10, 0}; }));
    // A mount namespace of its own, its mounts' propagation left as it is, which a chroot
    // (whose root is no mount) cannot change for all; /proc there made private before it goes,
    // so that nothing of it reaches the mounts outside.
    const program_output bare =
        run({"/usr/bin/unshare", "-m", "--propagation", "unchanged", "/bin/sh", "-c",
             "mount --make-rprivate /proc && umount -l /proc && exec \"$0\" \"$1\" \"$2\"", VGAVIEW_MAKE, out,
             picture},
            {}, time_limit);
    EXPECT_EQ(bare.code, 0) << bare.err;
    EXPECT_TRUE(shown(out).decoded());
}

TEST_F(make_runs, pictures_are_made_into_a_folder_in_one_run_under_names_that_ms_dos_opens)
{
    const std::string folder = dir.path("DOS");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("b").c_str(), 0755), 0);
    struct named {
        std::string picture, file; // the picture given, and the name of its file in DIR
        rgb colour;                // the picture's one colour, which the DAC shows exactly
    };
    const std::vector<named> names = {
        {"holiday photo.ppm", "HOLIDAY_.LBM", {255, 0, 0}}, {"Holiday-Photo-2.ppm", "HOLIDAY-.LBM", {0, 255, 0}},
        {"x.y.ppm", "X_Y.LBM", {0, 0, 255}},                {"\xc3\xbc" "ber.ppm", "UBER.LBM", {255, 255, 0}},
        {"a/pic.ppm", "PIC.LBM", {0, 255, 255}},            {"b/pic.ppm", "PIC~1.LBM", {255, 0, 255}},
        {"con.ppm", "CON~1.LBM", {85, 170, 255}}};
    // The names as a user gives them, relative to the folder that the run starts in: several
    // pictures are made at once, and each must still be the one named, its file its own.
    std::vector<std::string> words = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(""), VGAVIEW_MAKE,
                                      "-o", "DOS"};
    for (const named& n : names) {
        write_file(dir.path(n.picture), plain({n.colour.r, n.colour.g, n.colour.b}));
        words.push_back(n.picture);
    }
    // Pictures that cannot be read in the middle, one that is not there and one cut short, which
    // only its conversion finds: the others go on, and the lines come in the pictures' order.
    bytes cut = plain({255, 0, 0});
    cut.resize(cut.size() / 2);
    write_file(dir.path("cut.ppm"), cut);
    words.insert(words.begin() + 9, "missing.ppm");
    words.insert(words.begin() + 11, "cut.ppm");

    const program_output done = run(words, {}, time_limit);
    EXPECT_EQ(done.code, 1) << "some failed";
    EXPECT_EQ(done.err, "vgaview-make: cannot read \"missing.ppm\": No such file or directory\n"
                        "vgaview-make: cannot read \"cut.ppm\": the picture is damaged or cut short\n");
    std::vector<std::string> expected;
    for (const named& n : names) {
        expected.push_back(n.file);
        const png_screen s = shown(folder + "/" + n.file);
        ASSERT_TRUE(s.decoded()) << n.file << ": " << s.error;
        EXPECT_EQ(colour_at(s, 160, 100), n.colour) << n.file;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_entries(folder), expected);

    // Run again, the files are its own and are replaced; a folder that cannot be made is one line.
    EXPECT_EQ(run(words, {}, time_limit).code, 1);
    EXPECT_EQ(folder_entries(folder), expected);

    // A file of the run that is one of its pictures is not written over before it is read.
    const bytes earlier = read_file(folder + "/PIC.LBM");
    const program_output over = make({"-o", folder, dir.path("a/pic.ppm"), folder + "/PIC.LBM"});
    EXPECT_EQ(over.code, 0) << over.err;
    EXPECT_NE(over.out.find("a/pic.ppm -> PIC~2.LBM (PIC.LBM is one of the pictures that this run reads)\n"),
              std::string::npos) << over.out;
    EXPECT_EQ(read_file(folder + "/PIC.LBM"), earlier);
    const program_output no_folder = make({"-o", dir.path("nowhere/deeper"), dir.path("x.y.ppm")});
    EXPECT_EQ(no_folder.code, 1);
    EXPECT_EQ(std::count(no_folder.err.begin(), no_folder.err.end(), '\n'), 1) << no_folder.err;
}

TEST_F(make_runs, a_folder_is_made_one_picture_at_a_time_where_no_thread_can_be_started)
{
    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string folder = dir.path("DOS");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // A limit of 1 process for the user leaves none to start, and so no thread.
    std::vector<std::string> words = {"/usr/bin/prlimit", "--nproc=1", VGAVIEW_MAKE, "-o", folder};
    const std::vector<rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (size_t i = 0; i < colours.size(); ++i) {
        words.push_back(dir.path("p" + std::to_string(i) + ".ppm"));
        write_file(words.back(), plain({colours[i].r, colours[i].g, colours[i].b}));
    }
    // Where it is built with AddressSanitizer, its leak check at the end needs a thread too.
    const char* sanitizer_options = getenv("ASAN_OPTIONS");
    const environment_changes no_leak_check = {"ASAN_OPTIONS=" +
                                               std::string(sanitizer_options ? sanitizer_options : "") +
                                               ":detect_leaks=0"};
    const program_output done = run_unprivileged(words, no_leak_check, time_limit);
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    for (size_t i = 0; i < colours.size(); ++i) {
        const png_screen s = shown(folder + "/P" + std::to_string(i) + ".LBM");
        ASSERT_TRUE(s.decoded()) << i << ": " << s.error;
        EXPECT_EQ(colour_at(s, 160, 100), colours[i]) << i;
    }
}

TEST_F(make_runs, an_out_that_ms_dos_cannot_open_is_made_and_said_so)
{
    const std::string picture = dir.path("red.ppm");
    write_file(picture, plain({255, 0, 0}));
    const std::string long_name = dir.path("a-long-name.lbm");
    const program_output done = make({long_name, picture});
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "vgaview-make: \"a-long-name.lbm\" is not an MS-DOS name of 8 and 3 characters: "
                        "VGAVIEW.EXE cannot open it there\n");
    EXPECT_TRUE(shown(long_name).decoded());
}

TEST_F(make_runs, a_long_run_on_a_terminal_shows_how_far_it_has_come)
{
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    const bytes picture = ppm(32, 20, [](int x, int y) { return std::array<int, 3>{x * 8, y * 12, 100}; });
    const std::string out_dir = dir.path("made");
    ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
    std::string command = "exec '" + std::string(VGAVIEW_MAKE) + "' -o '" + out_dir + "'";
    for (int i = 0; i < 3; ++i) {
        const std::string name = dir.path("n" + std::to_string(i) + ".ppm");
        write_file(name, picture);
        command += " '" + name + "'";
    }
    const std::string run_sh = dir.path("run.sh");
    write_file(run_sh, bytes(command.begin(), command.end()));
    // script runs it on a terminal of its own and copies what the terminal shows. The quiet
    // time, a second for a user, is set for the run: none, then longer than any run takes.
    const auto on_terminal = [&](const char* quiet_ms) {
        return run({"/usr/bin/script", "-q", "-e", "-c", "sh '" + run_sh + "'", "/dev/null"},
                   {std::string("VGAVIEW_MAKE_QUIET_MS=") + quiet_ms}, time_limit);
    };
    const program_output done = on_terminal("0");
    ASSERT_EQ(done.code, 0) << done.err;
    for (const char* line : {" 1 of 3: n0.ppm", " 2 of 3: n1.ppm", " 3 of 3: n2.ppm"})
        EXPECT_NE(done.out.find(line), std::string::npos) << line << " was not shown in " << done.out;
    EXPECT_NE(done.out.rfind("\r\033[K"), std::string::npos);
    EXPECT_EQ(done.out.substr(done.out.rfind("\r\033[K") + 4).find("of 3"), std::string::npos)
        << "the progress line stays at the end";

    // A time beyond what a clock counts is the longest that it takes, not one that wraps round.
    for (const char* quiet_ms : {"600000", "99999999999999999999"}) {
        const program_output quiet = on_terminal(quiet_ms);
        ASSERT_EQ(quiet.code, 0) << quiet.err;
        EXPECT_EQ(quiet.out.find("of 3"), std::string::npos) << quiet_ms << ": shown before its time: " << quiet.out;
    }
}

TEST_F(make_runs, a_signal_in_the_middle_of_the_write_leaves_the_old_file_and_nothing_else)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string picture = dir.path("red.ppm");
    write_file(picture, plain({255, 0, 0}));
    make_quietly({out, picture});
    const bytes old_file = read_file(out);
    write_file(picture, plain({0, 0, 255}));
    // strace sends the signal as the new file is first given its mode, unwritten, and as it is
    // given its final mode, written and checked.
    for (const char* when : {"fchmod:signal=%s:when=1", "fchmod:signal=%s:when=2"})
        for (const char* signal_name : {"SIGKILL", "SIGTERM", "SIGUSR1"}) {
            char inject[64];
            snprintf(inject, sizeof inject, when, signal_name);
            SCOPED_TRACE(inject);
            const program_output done = run({"/bin/sh", "-c",
                                             "ulimit -c 0; exec /usr/bin/strace -qq -o /dev/null -e inject=$0 "
                                             "\"$1\" \"$2\" \"$3\"",
                                             inject, VGAVIEW_MAKE, out, picture},
                                            {}, time_limit);
            EXPECT_NE(done.code, 0) << "the signal did not end it";
            // A signal that the commit holds back ends it once the new file is in place.
            if (read_file(out) != old_file) {
                const png_screen s = shown(out);
                ASSERT_TRUE(s.decoded()) << s.error;
                EXPECT_EQ(colour_at(s, 160, 100), (rgb{0, 0, 255})) << "neither the old file nor the new one";
            }
            EXPECT_EQ(folder_entries(dir.path("")), (std::vector<std::string>{"out.lbm", "red.ppm"}));
        }
}

// --help, --version, wrong options and each spelling of a value: command_line_test.cpp.
TEST_F(make_runs, command_line)
{
    // After "--", "--help" is a name: the output's, here, and the picture is then missing.
    const program_output named = make({"--", "--help", dir.path("missing.png")});
    EXPECT_EQ(named.code, 1);
    EXPECT_EQ(named.out, "");
    EXPECT_NE(named.err.find("missing.png"), std::string::npos) << named.err;
}

// --- the steps on their own --------------------------------------------------------------

TEST(make_packing, rows_pack_into_the_shortest_usual_runs)
{
    struct packing {
        bytes row, packed;
    };
    bytes distinct(130);
    for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i);
    bytes distinct_packed = {127};
    distinct_packed.insert(distinct_packed.end(), distinct.begin(), distinct.begin() + 128);
    distinct_packed.insert(distinct_packed.end(), {1, 128, 129});

    const packing cases[] = {
        {{5}, {0, 5}},
        {{5, 5}, {0xFF, 5}},                          // a pair alone is a repeat
        {{5, 5, 5, 1, 2}, {0xFE, 5, 1, 1, 2}},
        {{1, 5, 5, 2}, {3, 1, 5, 5, 2}},              // a pair inside a literal run stays in it
        {{1, 5, 5, 5, 2}, {0, 1, 0xFE, 5, 0, 2}},
        {bytes(130, 7), {0x81, 7, 0xFF, 7}},          // at most 128 a run
        {distinct, distinct_packed},
    };
    for (const packing& c : cases) {
        bytes packed;
        pack_row(c.row.data(), c.row.size(), packed);
        EXPECT_EQ(packed, c.packed) << c.row.size() << " bytes";
        EXPECT_EQ(packed_row_size(c.row.data(), c.row.size()), c.packed.size());
    }
}

// Of the rows that save the same bytes given up, those that come least further from the
// picture go first, and only as many as the budget needs: rows that come nearer undithered
// (as every undithered row of a real screen does) stay dithered once the frame fits.
TEST(make_size, rows_are_given_up_by_least_loss_for_the_bytes_that_they_save)
{
    // Registers 0 to 3: far apart, red and a red one level off, grey. Each first version's row
    // alternates two registers and packs to 323 bytes; its second version is all the first
    // of them and packs to 6.
    indexed_screen screen;
    const std::array<uint8_t, 3> colours[] = {{0, 0, 0}, {63, 63, 63}, {40, 10, 10}, {41, 10, 10}};
    for (int r = 0; r < 4; ++r) std::copy(colours[r].begin(), colours[r].end(), screen.dac.begin() + r * 3);
    screen.registers = {0, 1, 2, 3};
    screen.versions.assign(2, std::vector<uint8_t>(frame_size));
    rgba_screen picture(rgba_screen_size, 0xFF);
    // Rows 0 to 49: black and white, as the picture is (undithered, far off). Rows 50 to 149:
    // red and the red a level off, as the picture is (undithered, a little off). Rows 150 to
    // 199: a red picture, dithered with the red a level off (undithered, exact).
    const auto kind = [](int y) { return y < 50 ? 0 : y < 150 ? 1 : 2; };
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const size_t i = size_t(y) * frame_width + x;
            const uint8_t first = kind(y) == 0 ? 0 : 2, other = kind(y) == 0 ? 1 : 3;
            screen.versions[0][i] = x % 2 ? other : first;
            screen.versions[1][i] = first;
            const uint8_t shown = kind(y) == 2 || x % 2 == 0 ? first : other;
            for (int c = 0; c < 3; ++c) picture[i * 4 + c] = png_level(screen.dac[shown * 3 + c]);
        }
    ASSERT_EQ(packed_frame_size(screen.versions[0]), size_t{200 * 323});
    struct budget_case {
        int rows;            // the rows whose savings the budget needs
        int given_up[3];     // of each kind, those given up
    };
    // All but 60 rows' savings: the 50 that come nearer, and 10 that come a little off; all
    // but 5: 5 of those that come nearer, no more.
    for (const budget_case& c : {budget_case{60, {0, 10, 50}}, budget_case{5, {0, 0, 5}}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows needed");
        const size_t budget = 200 * 323 - c.rows * (323 - 6);
        const sized_frame sized = fit_in_size(screen, picture, budget, -1);
        ASSERT_TRUE(sized.fits);
        EXPECT_EQ(sized.simpler_version_rows, c.rows);
        EXPECT_EQ(sized.merged_rows + sized.coarse_rows, 0);
        int given_up[3] = {};
        for (int y = 0; y < frame_height; ++y)
            given_up[kind(y)] += !std::equal(sized.pixels.begin() + y * frame_width,
                                             sized.pixels.begin() + (y + 1) * frame_width,
                                             screen.versions[0].begin() + y * frame_width);
        EXPECT_EQ(given_up[0], c.given_up[0]) << "rows of black and white";
        EXPECT_EQ(given_up[1], c.given_up[1]) << "rows of two reds";
        EXPECT_EQ(given_up[2], c.given_up[2]) << "rows of one red";
    }
}

TEST(make_check, tells_a_screen_that_is_not_the_one_meant)
{
    const scratch_folder dir;
    const std::string file = dir.path("p.lbm");
    std::vector<uint8_t> pixels(width * height, 3);
    pixels[width * 7 + 11] = 4;
    dac_table dac{};
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i % 64);
    write_file(file, iff_picture(pixels, dac, "picture.png"));

    EXPECT_EQ(difference_on_viewer(file, pixels, dac), "");
    std::vector<uint8_t> other_pixels = pixels;
    other_pixels[width * 7 + 11] = 5;
    EXPECT_EQ(difference_on_viewer(file, other_pixels, dac), "the viewer showed 4 at pixel 11, 7, not 5");
    dac_table other_dac = dac;
    other_dac[5 * 3 + 1] = 0;
    EXPECT_EQ(difference_on_viewer(file, pixels, other_dac),
              "the viewer set DAC register 5 to 16 in component 1, not 0");
    EXPECT_NE(difference_on_viewer(dir.path("missing.lbm"), pixels, dac), "");
}

} // namespace
