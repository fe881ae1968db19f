// vgaview-make as pixel artists and game makers use it: their pixels at any size, their palette
// in its order (a GIF's too, written here by giflib's encoder; and its colour cycles with it),
// a palette given, registers reserved, a transparent register. Each file that it writes is
// read back by ffmpeg and held against ffmpeg's or ImageMagick's reading of the picture that
// it was made from.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gif_lib.h>

#include "tests/support/cycle_pictures.hpp"
#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

constexpr auto time_limit = 60s;
constexpr int width = 320, height = 200;
constexpr char ffmpeg[] = "/usr/bin/ffmpeg";
constexpr char convert[] = "/usr/bin/convert";

using colour = std::array<uint8_t, 3>;

// A 6-bit value as 8 bits in each of the ways that programs store it.
enum class convention { shifted, repeated, rounded };
uint8_t stored(uint8_t v, convention c)
{
    switch (c) {
    case convention::shifted: return uint8_t(v << 2);
    case convention::repeated: return uint8_t(v << 2 | v >> 4);
    case convention::rounded: return uint8_t((v * 255 + 31) / 63);
    }
    return 0;
}

// 256 distinct 6-bit colours in no order.
bytes random_dac(unsigned seed)
{
    std::mt19937 random(seed);
    std::set<uint32_t> seen;
    bytes dac;
    while (dac.size() < 768) {
        const uint32_t c = random() & 0x3FFFF;
        if (!seen.insert(c).second) continue;
        dac.insert(dac.end(), {uint8_t(c >> 12), uint8_t(c >> 6 & 63), uint8_t(c & 63)});
    }
    return dac;
}

bytes stored_palette(const bytes& dac, convention c)
{
    bytes palette;
    for (const uint8_t v : dac) palette.push_back(stored(v, c));
    return palette;
}

// Register numbers in blocks of 16 x 10 that use every register and pack well.
bytes block_indices()
{
    bytes indices(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) indices[y * width + x] = uint8_t((x / 16) * 13 + (y / 10) * 20);
    return indices;
}

void put_le(bytes& out, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// An 8-bit BMP of w x h register numbers (w a multiple of 4) and a palette of 256 red, green,
// blue.
bytes palette_bmp(int w, int h, const bytes& indices, const bytes& palette)
{
    bytes file = {'B', 'M'};
    const uint32_t data_at = 14 + 40 + 1024;
    put_le(file, data_at + uint32_t(w * h), 4);
    put_le(file, 0, 4);
    put_le(file, data_at, 4);
    for (const uint32_t v : {40u, uint32_t(w), uint32_t(h)}) put_le(file, v, 4);
    put_le(file, 1, 2);
    put_le(file, 8, 2);
    for (int i = 0; i < 6; ++i) put_le(file, i == 4 ? 256 : 0, 4);
    for (int c = 0; c < 256; ++c) file.insert(file.end(), {palette[c * 3 + 2], palette[c * 3 + 1], palette[c * 3], 0});
    for (int y = h - 1; y >= 0; --y) file.insert(file.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
    return file;
}

bytes palette_bmp(const bytes& indices, const bytes& palette)
{
    return palette_bmp(width, height, indices, palette);
}

// A chunky IFF picture (FORM PBM) of 320 x 200 register numbers, uncompressed, with the
// chunks given before its BODY.
bytes palette_iff(const bytes& indices, const bytes& palette, const std::vector<bytes>& chunks = {})
{
    bitmap_header header;
    header.compression = 0;
    std::vector<bytes> all = {bmhd_chunk(header), iff_chunk("CMAP", palette)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back(iff_chunk("BODY", indices));
    return iff_form("PBM ", all);
}

// A binary PPM of the given size, each pixel's colour from colour_at(x, y).
bytes ppm(int w, int h, const std::function<colour(int, int)>& colour_at)
{
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    bytes file(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const colour c = colour_at(x, y);
            file.insert(file.end(), c.begin(), c.end());
        }
    return file;
}

// Pixel art of the screen's size in four colours that the DAC shows exactly, with edges in
// every direction.
colour art_at(int x, int y)
{
    const int dx = x - 200, dy = y - 100;
    if (dx * dx + dy * dy < 40 * 40) return {0, 0, 255};
    if (x >= 20 && x < 100 && y >= 20 && y < 80) return {0, 255, 0};
    if ((x + y) % 64 < 8) return {130, 130, 0};
    return {255, 0, 0};
}

class make_pixels : public testing::Test {
protected:
    program_output make(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_MAKE};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv, {}, time_limit);
    }

    // vgaview-make on words, which must succeed; what it told.
    std::string made(const std::vector<std::string>& words)
    {
        const program_output done = make(words);
        EXPECT_EQ(done.code, 0) << done.err;
        return done.err;
    }

    // The output of ffmpeg run on the given words, which must succeed.
    bytes ffmpeg_output(std::vector<std::string> words)
    {
        words.insert(words.begin(), {ffmpeg, "-v", "error", "-nostdin"});
        words.insert(words.end(), {"-f", "rawvideo", "-"});
        const program_output done = run(words, {}, time_limit);
        EXPECT_EQ(done.code, 0) << done.err;
        return bytes(done.out.begin(), done.out.end());
    }

    // file's first picture as ffmpeg reads it: red, green, blue (or another pixel format), after
    // filters. One frame: ffmpeg 7 gives a GIF of one picture as several.
    bytes decoded(const std::string& file, const std::string& format = "rgb24", const std::string& filters = "")
    {
        std::vector<std::string> words = {"-i", file};
        if (!filters.empty()) words.insert(words.end(), {"-vf", filters});
        words.insert(words.end(), {"-frames:v", "1", "-pix_fmt", format});
        return ffmpeg_output(words);
    }

    // vgaview-make's file as ffmpeg reads it: its register numbers and its 256 colours as
    // the DAC's 6 bits.
    struct made_screen {
        bytes pixels, dac;
    };
    made_screen registers(const std::string& file)
    {
        const bytes raw = decoded(file, "pal8");
        made_screen s;
        if (raw.size() != size_t{width * height + 1024}) {
            ADD_FAILURE() << "ffmpeg read " << raw.size() << " bytes of " << file;
            return {bytes(width * height, 0), bytes(768, 0)};
        }
        s.pixels.assign(raw.begin(), raw.begin() + width * height);
        // The entries are native-endian ARGB words: blue, green, red, alpha.
        for (size_t e = width * height; e < raw.size(); e += 4) s.dac.insert(s.dac.end(), {uint8_t(raw[e + 2] >> 2), uint8_t(raw[e + 1] >> 2), uint8_t(raw[e] >> 2)});
        return s;
    }

    // ffmpeg's encoder of to's kind given from, which must succeed.
    void ffmpeg_convert(const std::string& from, const std::string& to)
    {
        const program_output done = run({ffmpeg, "-v", "error", "-nostdin", "-y", "-i", from, to}, {}, time_limit);
        ASSERT_EQ(done.code, 0) << done.err;
    }

    void run_convert(std::vector<std::string> words)
    {
        words.insert(words.begin(), convert);
        const program_output done = run(words, {}, time_limit);
        ASSERT_EQ(done.code, 0) << done.err;
    }

    const scratch_folder dir;
    const std::string out = dir.path("OUT.LBM");
};

// The pixels of two RGB pictures of the same size whose colours differ in the DAC's 6 bits.
int pixels_off(const bytes& a, const bytes& b)
{
    if (a.size() != b.size()) return -1;
    int off = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        off += (a[i] >> 2) != (b[i] >> 2) || (a[i + 1] >> 2) != (b[i + 1] >> 2) || (a[i + 2] >> 2) != (b[i + 2] >> 2);
    return off;
}

// --- their pixels at any size -------------------------------------------------------------

struct enlarged_case {
    const char* name;
    int factor;
    std::vector<std::pair<int, int>> strays; // pixels of another colour, of the enlarged picture
};

void PrintTo(const enlarged_case& c, std::ostream* os)
{
    *os << c.name;
}

class enlarged_art : public make_pixels, public testing::WithParamInterface<enlarged_case> {};

TEST_P(enlarged_art, art_of_the_screens_shape_at_a_whole_factor_is_the_screen_that_it_was)
{
    SKIP_WITHOUT_ORACLES(ffmpeg, convert);
    const enlarged_case& c = GetParam();
    const std::string art = dir.path("art.ppm"), enlarged = dir.path("enlarged.png");
    write_file(art, ppm(width, height, art_at));
    std::vector<std::string> words = {art, "-scale", std::to_string(c.factor * 100) + "%", "-fill", "white"};
    for (const auto& [x, y] : c.strays) words.insert(words.end(), {"-draw", "point " + std::to_string(x) + "," + std::to_string(y)});
    words.push_back(enlarged);
    run_convert(words);

    made({out, enlarged});
    EXPECT_EQ(pixels_off(decoded(out), decoded(art)), 0);
}

INSTANTIATE_TEST_SUITE_P(make, enlarged_art,
                         testing::Values(enlarged_case{"twice", 2, {}}, enlarged_case{"twice_with_strays", 2, {{33, 33}, {401, 17}, {639, 399}}},
                                         enlarged_case{"three_times_with_a_stray", 3, {{100, 100}}},
                                         enlarged_case{"four_times_with_strays", 4, {{0, 0}, {1, 1}, {1000, 500}}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(make_pixels, a_picture_of_the_screens_shape_that_is_not_pixel_art_fills_the_screen_too)
{
    SKIP_WITHOUT_ORACLES(ffmpeg, convert);
    // A smooth 16:10 picture, and ones up to 1 % off that shape (0.94 %, and 1 % either way):
    // each the whole screen, no bar.
    for (const char* size : {"1680x1050", "1292x800", "1616x1000", "1584x1000"}) {
        const std::string picture = dir.path("smooth.png");
        run_convert({"-size", size, "gradient:yellow-blue", picture});
        made({out, picture});
        const bytes shown = decoded(out);
        ASSERT_EQ(shown.size(), size_t{width * height * 3});
        for (const auto& [x, y] : {std::pair{160, 0}, {160, 199}, {0, 100}, {319, 100}})
            EXPECT_GT(shown[(y * width + x) * 3] + shown[(y * width + x) * 3 + 1] + shown[(y * width + x) * 3 + 2], 100)
                << size << ": black at " << x << ", " << y;
    }
    // Further off (1.25 %), a picture of its own shape: bars above and below.
    const std::string off = dir.path("off.png");
    run_convert({"-size", "1620x1000", "gradient:yellow-blue", off});
    made({out, off});
    const bytes shown = decoded(out);
    ASSERT_EQ(shown.size(), size_t{width * height * 3});
    for (const auto& [x, y] : {std::pair{160, 0}, {160, 199}})
        EXPECT_EQ(shown[(y * width + x) * 3] + shown[(y * width + x) * 3 + 1] + shown[(y * width + x) * 3 + 2], 0)
            << "no bar at " << x << ", " << y;
}

// A sprite of 100 x 80 in two colours.
colour sprite_at(int x, int y)
{
    return x >= 10 && x < 50 && y >= 10 && y < 50 ? colour{0, 0, 255} : colour{255, 0, 0};
}

TEST_F(make_pixels, fit_none_places_the_picture_pixel_for_pixel_in_the_middle_and_crops_the_rest)
{
    SKIP_WITHOUT_ORACLES(ffmpeg, convert);
    const std::string sprite = dir.path("sprite.ppm"), wide = dir.path("wide.ppm");
    write_file(sprite, ppm(100, 80, sprite_at));
    EXPECT_EQ(made({"--fit", "none", out, sprite}), "");
    EXPECT_EQ(pixels_off(decoded(out, "rgb24", "crop=100:80:110:60"), decoded(sprite)), 0);
    // Black all round it.
    const bytes shown = decoded(out);
    ASSERT_EQ(shown.size(), size_t{width * height * 3});
    for (const auto& [x, y] : {std::pair{109, 100}, {210, 100}, {160, 59}, {160, 140}})
        EXPECT_EQ(shown[(y * width + x) * 3] + shown[(y * width + x) * 3 + 1] + shown[(y * width + x) * 3 + 2], 0) << x << ", " << y;

    // Larger than the screen: its middle 320 x 200.
    write_file(wide, ppm(400, 260, [](int x, int y) { return art_at(x % width, y % height); }));
    made({"--fit", "none", out, wide});
    EXPECT_EQ(pixels_off(decoded(out), decoded(wide, "rgb24", "crop=320:200:40:30")), 0);

    // Odd sizes, where the middle falls between two pixels: the odd one over on the right and
    // below, as ffmpeg's pad puts it (ImageMagick's extent puts it on the left), and cut off
    // on the right and below, as ImageMagick's extent cuts it (ffmpeg's crop rounds half to
    // even).
    const auto grid = [](int x, int y) { return x % 10 == 0 || y % 10 == 0 ? colour{252, 252, 252} : colour{0, uint8_t(x / 10 % 8 * 32), 128}; };
    const std::string small = dir.path("small.ppm"), large = dir.path("large.ppm"), cut = dir.path("cut.ppm");
    write_file(small, ppm(317, 197, grid));
    made({"--fit", "none", out, small});
    EXPECT_EQ(pixels_off(decoded(out), decoded(small, "rgb24", "pad=320:200:(ow-iw)/2:(oh-ih)/2")), 0);
    write_file(large, ppm(323, 203, grid));
    made({"--fit", "none", out, large});
    run_convert({large, "-gravity", "center", "-extent", "320x200", cut});
    EXPECT_EQ(pixels_off(decoded(out), decoded(cut)), 0);
}

TEST_F(make_pixels, scale_nearest_enlarges_by_the_largest_whole_factor_and_makes_no_new_colour)
{
    SKIP_WITHOUT_ORACLES(ffmpeg, convert);
    const std::string sprite = dir.path("sprite.ppm"), doubled = dir.path("doubled.ppm");
    write_file(sprite, ppm(100, 80, sprite_at));
    run_convert({sprite, "-scale", "200%", doubled});
    EXPECT_EQ(made({"--scale", "nearest", out, sprite}), "");
    EXPECT_EQ(pixels_off(decoded(out, "rgb24", "crop=200:160:60:20"), decoded(doubled)), 0);

    // 320 x 240 art, sampled to the screen: only its own colours.
    const std::string art = dir.path("art240.ppm");
    write_file(art, ppm(width, 240, art_at));
    EXPECT_EQ(made({"--scale", "nearest", out, art}), "");
    std::set<std::array<int, 3>> own, shown;
    const bytes source = decoded(art), on_screen = decoded(out);
    for (size_t i = 0; i + 2 < source.size(); i += 3) own.insert({source[i] >> 2, source[i + 1] >> 2, source[i + 2] >> 2});
    for (size_t i = 0; i + 2 < on_screen.size(); i += 3)
        shown.insert({on_screen[i] >> 2, on_screen[i + 1] >> 2, on_screen[i + 2] >> 2});
    EXPECT_TRUE(std::includes(own.begin(), own.end(), shown.begin(), shown.end()));
}

TEST_F(make_pixels, a_picture_of_few_colours_blended_by_scaling_is_told_with_the_option_that_keeps_them)
{
    const std::string sprite = dir.path("sprite.ppm");
    write_file(sprite, ppm(100, 80, sprite_at));
    const std::string told = made({out, sprite});
    EXPECT_EQ(told, "vgaview-make: \"" + out + "\": its 2 colours were blended, scaling it to 300 x 200 with a filter; "
                    "--scale nearest or --fit none keeps its pixels\n");
}

// --- their palette in its order -----------------------------------------------------------

// The kind of picture (bmp, iff, or a kind that ffmpeg makes of the BMP: png, gif, pcx), and
// how its palette stores the 6-bit values.
class kept_order : public make_pixels, public testing::WithParamInterface<std::tuple<const char*, convention>> {};

TEST_P(kept_order, an_indexed_picture_keeps_every_entry_of_its_palette_in_its_order)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const struct {
        const char* kind;
        convention stored_as;
    } c = {std::get<0>(GetParam()), std::get<1>(GetParam())};
    // Entries 200 to 255 unused, and kept all the same.
    bytes indices = block_indices();
    for (uint8_t& i : indices) i = uint8_t(i % 200);
    const bytes dac = random_dac(28);
    const bytes palette = stored_palette(dac, c.stored_as);
    const std::string bmp = dir.path("picture.bmp"), picture = dir.path(std::string("picture.") + c.kind);
    if (std::string(c.kind) == "iff") write_file(picture, palette_iff(indices, palette));
    else write_file(bmp, palette_bmp(indices, palette));
    if (picture != bmp && std::string(c.kind) != "iff") ffmpeg_convert(bmp, picture);

    // ffmpeg reads the picture as it was meant (GIF as colours, the others as indices).
    if (std::string(c.kind) != "gif") {
        const bytes source = decoded(picture, "pal8");
        ASSERT_GE(source.size(), indices.size());
        ASSERT_TRUE(std::equal(indices.begin(), indices.end(), source.begin()));
    }
    made({out, picture});
    const made_screen s = registers(out);
    EXPECT_EQ(s.pixels, indices);
    EXPECT_EQ(s.dac, dac);
}

std::string kept_case_name(const testing::TestParamInfo<kept_order::ParamType>& info)
{
    const char* ways[] = {"shifted", "repeated", "rounded"};
    return std::string(std::get<0>(info.param)) + "_" + ways[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(make, kept_order,
                         testing::Combine(testing::Values("bmp", "png", "gif", "pcx", "iff"),
                                          testing::Values(convention::shifted, convention::repeated, convention::rounded)),
                         kept_case_name);

// A GIF written by giflib's encoder: on a logical screen of the screen's size (or another), a
// table of 256 entries (or the number that table holds), the file's (with its background
// entry) or the picture's own, and one picture of the given indices (row by row from the top)
// at its place, interlaced or not, with a transparent entry or none (-1); after it, a comment
// where there is one.
struct gif_picture {
    bytes table;
    bool own_table;
    int background;
    int left, top, width, height;
    bool interlaced;
    int transparent;
    bytes indices;
    int screen_width = ::width, screen_height = ::height;
    std::string comment = {};
};

int append_to(GifFileType* gif, const GifByteType* data, int size)
{
    bytes& file = *static_cast<bytes*>(gif->UserData);
    file.insert(file.end(), data, data + size);
    return size;
}

// The picture's rows in the order that a GIF holds them: interlaced, in four passes (every
// 8th from row 0, every 8th from 4, every 4th from 2, every 2nd from 1).
std::vector<int> rows_in_file_order(int rows, bool interlaced)
{
    std::vector<int> order;
    for (const auto& [start, step] : interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                                : std::vector<std::pair<int, int>>{{0, 1}})
        for (int y = start; y < rows; y += step) order.push_back(y);
    return order;
}

bytes gif_file(const gif_picture& p)
{
    bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, append_to, &error);
    if (!gif) {
        ADD_FAILURE() << GifErrorString(error);
        return file;
    }
    ColorMapObject* table = GifMakeMapObject(int(p.table.size() / 3), reinterpret_cast<const GifColorType*>(p.table.data()));
    EGifSetGifVersion(gif, true);
    bool written = EGifPutScreenDesc(gif, p.screen_width, p.screen_height, 8, p.background, p.own_table ? nullptr : table) == GIF_OK;
    if (p.transparent >= 0) {
        const uint8_t control[4] = {1, 0, 0, uint8_t(p.transparent)}; // the flag, no delay, the entry
        written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    written = written && EGifPutImageDesc(gif, p.left, p.top, p.width, p.height, p.interlaced,
                                          p.own_table ? table : nullptr) == GIF_OK;
    for (const int y : rows_in_file_order(p.height, p.interlaced)) {
        bytes row(p.indices.begin() + y * p.width, p.indices.begin() + (y + 1) * p.width);
        written = written && EGifPutLine(gif, row.data(), p.width) == GIF_OK;
    }
    if (!p.comment.empty()) written = written && EGifPutComment(gif, p.comment.c_str()) == GIF_OK;
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    GifFreeMapObject(table);
    EXPECT_TRUE(written) << GifErrorString(error);
    return file;
}

struct gif_case {
    const char* name;
    int left, top, width, height; // the picture's place on the screen
    bool own_table, interlaced;
    int transparent;
};

void PrintTo(const gif_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string gif_case_name(const testing::TestParamInfo<gif_case>& info)
{
    return info.param.name;
}

class gif_indices : public make_pixels, public testing::WithParamInterface<gif_case> {};

TEST_P(gif_indices, a_gif_keeps_its_own_indices_where_its_table_holds_a_colour_twice)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const gif_case& c = GetParam();
    // Entries 1 to 15 the colour of entry 0, as a colour cycle starts; 200 to 255 that of 199,
    // as a range kept for a game's own colours.
    bytes dac = random_dac(32);
    for (int e = 1; e < 16; ++e) std::copy_n(dac.begin(), 3, dac.begin() + e * 3);
    for (int e = 200; e < 256; ++e) std::copy_n(dac.begin() + 199 * 3, 3, dac.begin() + e * 3);
    gif_picture p = {stored_palette(dac, convention::repeated), c.own_table, 7, c.left, c.top, c.width, c.height,
                     c.interlaced, c.transparent, {}};
    // Runs of 8 pixels, rows of 5 alike, that use every entry.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) p.indices.push_back(uint8_t((x / 8 + y / 5 * 40) % 256));
    const std::string gif = dir.path("picture.gif");
    write_file(gif, gif_file(p));

    // The picture's row that each row on the screen shows. Of a picture that runs past the
    // screen's bottom, the rows of the file's data fill the rows on the screen in their order,
    // interlaced over those alone, as ffmpeg reads them; the colours below hold it to that.
    const int visible = std::min(c.height, height - c.top);
    const std::vector<int> in_file = rows_in_file_order(c.height, c.interlaced);
    const std::vector<int> on_screen = rows_in_file_order(visible, c.interlaced);
    std::vector<int> row_shown(static_cast<size_t>(visible));
    for (int k = 0; k < visible; ++k) row_shown[size_t(on_screen[size_t(k)])] = in_file[size_t(k)];

    // ffmpeg's colours of it, transparent ones shown over black.
    const bytes shown = decoded(gif, "rgba");
    ASSERT_EQ(shown.size(), size_t{width * height * 4});
    EXPECT_EQ(made({out, gif}), "");
    const made_screen s = registers(out);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * width + x;
            const uint8_t r = s.pixels[at];
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(s.dac[r * 3 + k], shown[at * 4 + 3] == 0 ? 0 : shown[at * 4 + k] >> 2) << x << ", " << y;
            // Where the picture is (cut at the screen's edges), its own indices.
            if (x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height) {
                ASSERT_EQ(r, p.indices[size_t(row_shown[size_t(y - c.top)]) * c.width + x - c.left]) << x << ", " << y;
            }
        }
    // Every entry where it was, the transparent one black as it shows.
    if (c.transparent >= 0) std::fill_n(dac.begin() + c.transparent * 3, 3, 0);
    EXPECT_EQ(s.dac, dac);
}

INSTANTIATE_TEST_SUITE_P(make, gif_indices,
                         testing::Values(gif_case{"whole_screen", 0, 0, width, height, false, false, -1},
                                         gif_case{"offset_background_around", 40, 30, 160, 100, false, false, -1},
                                         gif_case{"offset_transparent_around", 40, 30, 160, 100, false, false, 100},
                                         gif_case{"cut_at_the_screens_edges", 240, 150, 160, 100, false, false, -1},
                                         gif_case{"interlaced_own_table", 0, 0, width, height, true, true, -1},
                                         gif_case{"interlaced_past_the_screens_bottom", 0, 40, width, height, false, true, -1}),
                         gif_case_name);

// The chunks of an IFF FORM after its BODY, whole, and their tags, but vgaview-make's mark
// (ANNO).
std::pair<bytes, std::vector<std::string>> chunks_after_body(const bytes& file)
{
    std::pair<bytes, std::vector<std::string>> after;
    bool body_seen = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t size = size_t{file[at + 4]} << 24 | size_t{file[at + 5]} << 16 | size_t{file[at + 6]} << 8 | file[at + 7];
        const size_t end = std::min(file.size(), at + 8 + size + (size & 1));
        const std::string tag(file.begin() + long(at), file.begin() + long(at) + 4);
        if (body_seen && tag != "ANNO") {
            after.first.insert(after.first.end(), file.begin() + long(at), file.begin() + long(end));
            after.second.push_back(tag);
        }
        body_seen = body_seen || tag == "BODY";
        at = end;
    }
    return after;
}

TEST_F(make_pixels, colour_cycles_go_after_the_body_where_the_palette_keeps_its_order_and_are_told_dropped_otherwise)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const std::vector<bytes> cycles = {crng_chunk(8192, 1, 32, 47), ccrt_chunk(-1, 48, 63, 0, 250000),
                                       drng_chunk(64, 70, 4096, 1, {{65, 255, 0, 0}}, {{64, 64}, {70, 70}})};
    bytes all;
    for (const bytes& c : cycles) all.insert(all.end(), c.begin(), c.end());
    const bytes dac = random_dac(30), indices = block_indices();
    const std::string picture = dir.path("cycles.lbm");
    write_file(picture, palette_iff(indices, stored_palette(dac, convention::repeated), cycles));

    EXPECT_EQ(made({out, picture}), "");
    const made_screen s = registers(out);
    EXPECT_EQ(s.pixels, indices);
    EXPECT_EQ(s.dac, dac);
    const auto [kept, tags] = chunks_after_body(read_file(out));
    EXPECT_EQ(tags, (std::vector<std::string>{"CRNG", "CCRT", "DRNG"}));
    EXPECT_EQ(kept, all);

    // In another palette, the registers are not the picture's own.
    const std::string palette = dir.path("palette.raw");
    write_file(palette, random_dac(31));
    EXPECT_EQ(made({"--palette", palette, out, picture}),
              "vgaview-make: \"" + out + "\": its 3 colour cycles dropped, as its palette's order was not kept\n");
    EXPECT_TRUE(chunks_after_body(read_file(out)).second.empty());
}

TEST_F(make_pixels, an_indexed_picture_keeps_its_indices_when_sampled_to_the_screen)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const bytes dac = random_dac(12);
    const bytes palette = stored_palette(dac, convention::shifted);
    // A sprite of 100 x 80 (black, entry 9, in its middle), enlarged twice by nearest
    // neighbours and placed in the middle, black around it.
    bytes sprite(100 * 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) sprite[y * 100 + x] = uint8_t(x / 10 + y / 10 * 10);
    bytes with_black = palette;
    std::fill_n(with_black.begin() + 9 * 3, 3, 0);
    const std::string small = dir.path("sprite.bmp");
    write_file(small, palette_bmp(100, 80, sprite, with_black));
    made({"--scale", "nearest", out, small});
    made_screen s = registers(out);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 60 && x < 260 && y >= 20 && y < 180;
            const uint8_t meant = inside ? sprite[(y - 20) / 2 * 100 + (x - 60) / 2] : uint8_t(9);
            ASSERT_EQ(s.pixels[y * width + x], meant) << x << ", " << y;
        }
    bytes dac_with_black = dac;
    std::fill_n(dac_with_black.begin() + 9 * 3, 3, 0);
    EXPECT_EQ(s.dac, dac_with_black);

    // The screen's own art at 640 x 400 with a stray pixel: the screen's indices.
    const bytes indices = block_indices();
    bytes enlarged(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) enlarged[y * 640 + x] = indices[y / 2 * width + x / 2];
    enlarged[401 * 1 + 640 * 7] ^= 1;
    const std::string large = dir.path("art.bmp");
    write_file(large, palette_bmp(640, 400, enlarged, palette));
    made({out, large});
    s = registers(out);
    EXPECT_EQ(s.pixels, indices);
    EXPECT_EQ(s.dac, dac);
}

// --- a palette given ----------------------------------------------------------------------

// A palette file of the given kind holding the 6-bit colours of dac.
bytes palette_file(const std::string& kind, const bytes& dac)
{
    const bytes eight = stored_palette(dac, convention::repeated);
    std::string text;
    if (kind == "gpl") {
        text = "GIMP Palette\nName: test\nColumns: 16\n#\n";
        for (int i = 0; i < 256; ++i)
            text += std::to_string(eight[i * 3]) + " " + std::to_string(eight[i * 3 + 1]) + " " + std::to_string(eight[i * 3 + 2]) + "\tcolour " + std::to_string(i) + "\n";
    } else if (kind == "pal") {
        text = "JASC-PAL\r\n0100\r\n256\r\n";
        for (int i = 0; i < 256; ++i)
            text += std::to_string(eight[i * 3]) + " " + std::to_string(eight[i * 3 + 1]) + " " + std::to_string(eight[i * 3 + 2]) + "\r\n";
    } else if (kind == "raw6") {
        return dac;
    } else if (kind == "raw8") {
        return eight;
    } else if (kind == "act") {
        bytes table = eight;
        table.insert(table.end(), {0x01, 0x00, 0xFF, 0xFF}); // 256 colours, none transparent
        return table;
    } else if (kind == "bmp") {
        return palette_bmp(bytes(width * height, 0), stored_palette(dac, convention::shifted));
    } else if (kind == "iff") {
        return palette_iff(bytes(width * height, 0), eight);
    }
    return bytes(text.begin(), text.end());
}

class given_palette : public make_pixels, public testing::WithParamInterface<const char*> {};

TEST_P(given_palette, every_pixel_takes_the_entry_of_its_colour_and_every_entry_is_kept)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const std::string kind = GetParam();
    const bytes dac = random_dac(4), indices = block_indices();
    std::string file = dir.path("palette." + kind);
    if (kind == "png" || kind == "gif") {
        // Made by ffmpeg of a BMP.
        const std::string bmp = dir.path("palette.bmp");
        write_file(bmp, palette_file("bmp", dac));
        ffmpeg_convert(bmp, file);
    } else {
        write_file(file, palette_file(kind, dac));
    }
    // The picture: each pixel the colour of its entry, in RGB.
    const std::string picture = dir.path("picture.ppm");
    write_file(picture, ppm(width, height, [&](int x, int y) {
        const int i = indices[y * width + x];
        return colour{png_level(dac[i * 3]), png_level(dac[i * 3 + 1]), png_level(dac[i * 3 + 2])};
    }));
    for (const char* dither : {"full", "none"}) {
        EXPECT_EQ(made({"--palette", file, "--dither", dither, out, picture}), "");
        const made_screen s = registers(out);
        EXPECT_EQ(s.pixels, indices) << dither;
        EXPECT_EQ(s.dac, dac) << dither;
    }
}

INSTANTIATE_TEST_SUITE_P(make, given_palette, testing::Values("gpl", "pal", "raw6", "raw8", "act", "bmp", "iff", "png", "gif"));

TEST_F(make_pixels, a_palette_of_fewer_entries_gives_the_pixels_only_its_own)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // 16 colours, none of them black; the picture black and grey, which black registers
    // past them would hold more nearly.
    bytes dac = random_dac(6);
    dac.resize(16 * 3);
    for (uint8_t& v : dac) v = uint8_t(v | 0x20);
    std::string gpl = "GIMP Palette\n";
    bytes act(772, 0);
    for (int i = 0; i < 16; ++i) {
        gpl += std::to_string(dac[i * 3] << 2) + " " + std::to_string(dac[i * 3 + 1] << 2) + " " + std::to_string(dac[i * 3 + 2] << 2) + "\n";
        for (int c = 0; c < 3; ++c) act[i * 3 + c] = uint8_t(dac[i * 3 + c] << 2);
    }
    act[769] = 16;
    act[770] = act[771] = 0xFF;
    const std::string picture = dir.path("dark.ppm");
    write_file(picture, ppm(width, height, [](int x, int) { return x < 160 ? colour{0, 0, 0} : colour{40, 40, 40}; }));
    for (const auto& [kind, file] : {std::pair<std::string, bytes>{"gpl", bytes(gpl.begin(), gpl.end())}, {"act", act}})
        for (const char* dither : {"full", "none"}) {
            SCOPED_TRACE(kind + " " + dither);
            const std::string palette = dir.path("sixteen." + kind);
            write_file(palette, file);
            made({"--palette", palette, "--dither", dither, out, picture});
            const made_screen s = registers(out);
            ASSERT_EQ(s.pixels.size(), size_t{width * height});
            EXPECT_TRUE(std::all_of(s.pixels.begin(), s.pixels.end(), [](uint8_t p) { return p < 16; }));
            EXPECT_TRUE(std::equal(dac.begin(), dac.end(), s.dac.begin()));
            EXPECT_TRUE(std::all_of(s.dac.begin() + 48, s.dac.end(), [](uint8_t v) { return v == 0; }));
        }
}

// A GIF of 4 x 4 pixels, entries 0 to 15, with a table of 16 entries, the 8-bit colours table,
// and a comment that makes the file size bytes long.
bytes small_gif_of_size(const bytes& table, size_t size)
{
    gif_picture p = {table, false, 0, 0, 0, 4, 4, false, -1, {}, 4, 4};
    for (uint8_t i = 0; i < 16; ++i) p.indices.push_back(i);
    // A comment takes 3 bytes more (its label and the end of its blocks) and one for each
    // block of up to 255 bytes.
    const size_t bare = gif_file(p).size();
    for (size_t length = size - bare - 4; length > 0; --length) {
        p.comment.assign(length, 'x');
        if (bytes file = gif_file(p); file.size() <= size) return file;
    }
    return {};
}

TEST_F(make_pixels, a_picture_of_the_size_of_a_raw_palette_or_an_adobe_table_gives_its_own_palette)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    bytes dac = random_dac(7);
    dac.resize(16 * 3);
    const bytes table = stored_palette(dac, convention::repeated);
    const std::string picture = dir.path("sprite.ppm");
    write_file(picture, ppm(100, 80, sprite_at));
    for (const size_t size : {size_t{768}, size_t{772}}) {
        SCOPED_TRACE(size);
        const std::string gif = dir.path("palette.gif");
        write_file(gif, small_gif_of_size(table, size));
        ASSERT_EQ(read_file(gif).size(), size);
        // Its 16 pixels, entries 0 to 15, as ffmpeg reads them: the palette.
        const bytes shown = decoded(gif);
        ASSERT_EQ(shown.size(), size_t{16 * 3});
        EXPECT_EQ(made({"--palette", gif, "--fit", "none", out, picture}), "");
        const made_screen s = registers(out);
        ASSERT_EQ(s.dac.size(), size_t{256 * 3});
        for (size_t v = 0; v < shown.size(); ++v) EXPECT_EQ(s.dac[v], shown[v] >> 2) << v;
        EXPECT_TRUE(std::all_of(s.dac.begin() + 48, s.dac.end(), [](uint8_t v) { return v == 0; }));
    }
}

TEST_F(make_pixels, a_palette_whose_one_colour_is_transparent_is_refused_once_before_any_picture)
{
    const std::string picture = dir.path("sprite.ppm"), other = dir.path("other.ppm"), palette = dir.path("one.pal");
    const std::string folder = dir.path("DOS");
    write_file(picture, ppm(100, 80, sprite_at));
    write_file(other, ppm(100, 80, sprite_at));
    const std::string text = "JASC-PAL\r\n0100\r\n1\r\n10 20 30\r\n";
    write_file(palette, bytes(text.begin(), text.end()));
    const program_output done = make({"--palette", palette, "--transparent", "0", "-o", folder, picture, other});
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot use the palette \"" + palette +
                            "\": --transparent 0 takes its one colour, and no register is left for the pictures' colours\n");
    EXPECT_EQ(done.out, "");
}

TEST_F(make_pixels, a_palette_that_cannot_be_read_is_one_line_and_code_1)
{
    const std::string picture = dir.path("sprite.ppm"), bad = dir.path("bad.pal");
    write_file(picture, ppm(100, 80, sprite_at));
    const auto text = [](const std::string& t) { return bytes(t.begin(), t.end()); };
    const std::string not_colour = " is not a colour of three values 0 to 255";
    const struct {
        bytes file;
        std::string why;
    } cases[] = {
        {text("GIMP Palette\n1 2\n"), "its line 2" + not_colour},
        {text("GIMP Palette\nName: odd\n\n# one\n-1 2 3\n"), "its line 5" + not_colour},
        {text("GIMP Palette\r\n300 2 3\r\n"), "its line 2" + not_colour},
        // A line that a terminal would act on, and a long one: named, not quoted.
        {text("GIMP Palette\n0 0 0\n\x1b]2;title\x07 \x1b[2J\n"), "its line 3" + not_colour},
        {text("GIMP Palette\n" + std::string(100000, '7') + "\n"), "its line 2" + not_colour},
        {text("JASC-PAL\n0100\n2\n0 0 0\n1 2 three\n"), "its line 5" + not_colour},
        {text("JASC-PAL\n0100\n257\n"), "it has more than 256 colours"},
        {text("JASC-PAL\n0100\nmany\n0 0 0\n"), "a JASC palette without its version and number of colours"},
        // Cut short: the colours that the file does not hold would be black without a word.
        {text("JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n1 2 3\r\n"), "it holds 2 of the 256 colours that its third line gives"},
        {text("GIMP Palette\n" + [] { std::string many; for (int i = 0; i < 257; ++i) many += "1 2 3\n"; return many; }()),
         "it has more than 256 colours"},
        // A raw palette a byte short or over: its size is told beside the kinds of palette.
        {bytes(767, 1), "neither a palette (GIMP, JASC, Adobe's 772 bytes or 768 raw bytes: it has 767) nor a picture that can be read "
                        "(not a picture of a kind that is read)"},
        // An Adobe colour table whose number of colours is none or over 256.
        {[] { bytes b(772, 1); b[768] = b[769] = 0; return b; }(), "an Adobe colour table of 0 colours, where 1 to 256 are meant"},
        {[] { bytes b(772, 1); b[768] = 1; b[769] = 1; return b; }(), "an Adobe colour table of 257 colours, where 1 to 256 are meant"},
        {bytes(769, 1), "neither a palette (GIMP, JASC, Adobe's 772 bytes or 768 raw bytes: it has 769) nor a picture that can be read "
                        "(not a picture of a kind that is read)"},
    };
    for (const auto& c : cases) {
        write_file(bad, c.file);
        const program_output done = make({"--palette", bad, out, picture});
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(done.err, "vgaview-make: cannot read the palette \"" + bad + "\": " + c.why + "\n");
    }
}

TEST_F(make_pixels, a_picture_whose_palette_was_not_read_is_no_palette)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // An indexed PNG made by ffmpeg, its PLTE taken out (the chunks after it whole, their CRCs
    // their own): pngcheck and ImageMagick refuse it, as they refuse a PLTE of 300 entries.
    const std::string made_png = dir.path("indexed.png"), bad = dir.path("no-plte.png"), picture = dir.path("sprite.ppm");
    const program_output done_png = run({ffmpeg, "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=red:s=4x4",
                                         "-frames:v", "1", "-pix_fmt", "pal8", made_png},
                                        {}, time_limit);
    ASSERT_EQ(done_png.code, 0) << done_png.err;
    const bytes png = read_file(made_png);
    bytes without(png.begin(), png.begin() + 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t size = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) != "PLTE")
            without.insert(without.end(), png.begin() + at, png.begin() + std::min(png.size(), at + 12 + size));
        at += 12 + size;
    }
    ASSERT_LT(without.size(), png.size());
    write_file(bad, without);
    write_file(picture, ppm(100, 80, sprite_at));
    const program_output done = make({"--palette", bad, out, picture});
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot read the palette \"" + bad + "\": a picture whose palette is missing or damaged\n");
}

TEST_F(make_pixels, reserved_registers_keep_their_colours_and_no_pixel_takes_them)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    const std::string art = dir.path("art.ppm"), palette = dir.path("palette.raw");
    write_file(art, ppm(width, height, art_at));
    // Of the VGA's own palette, as a VGA BIOS sets it.
    made({"--reserve", "0-15", out, art});
    made_screen s = registers(out);
    ASSERT_EQ(s.pixels.size(), size_t{width * height});
    const bytes vga = default_dac();
    EXPECT_TRUE(std::equal(vga.begin(), vga.begin() + 16 * 3, s.dac.begin()));
    EXPECT_GE(*std::min_element(s.pixels.begin(), s.pixels.end()), 16);
    EXPECT_EQ(pixels_off(decoded(out), decoded(art)), 0);

    // Of a palette given: the rest chosen for the picture.
    const bytes dac = random_dac(9);
    write_file(palette, dac);
    made({"--palette", palette, "--reserve", "240-255", out, art});
    s = registers(out);
    ASSERT_EQ(s.pixels.size(), size_t{width * height});
    EXPECT_TRUE(std::equal(dac.begin() + 240 * 3, dac.end(), s.dac.begin() + 240 * 3));
    EXPECT_LT(*std::max_element(s.pixels.begin(), s.pixels.end()), 240);
    EXPECT_EQ(pixels_off(decoded(out), decoded(art)), 0);
}

// --- one palette for a folder -------------------------------------------------------------

TEST_F(make_pixels, one_palette_gives_every_file_of_a_folder_the_same_colour_map)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // Three pictures of 100 colours each, 20 of them shared: 260 together, more than fit,
    // and the first two alone, 180, which fit and are kept exactly.
    const auto picture = [&](int n) {
        const std::string name = dir.path("p" + std::to_string(n) + ".ppm");
        write_file(name, ppm(width, height, [n](int x, int y) {
            const int k = n * 80 + (x / 32 + (y / 20) * 10);
            return colour{png_level(uint8_t(k % 64)), png_level(uint8_t(k / 64 * 12 + 3)), png_level(uint8_t(k * 7 % 64))};
        }));
        return name;
    };
    const std::vector<std::string> pictures = {picture(0), picture(1), picture(2)};
    const std::string folder = dir.path("DOS");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const auto colour_map = [&](const std::string& file) { return registers(file).dac; };

    EXPECT_EQ(made({"-o", folder, "--one-palette", pictures[0], pictures[1]}), "");
    EXPECT_EQ(colour_map(folder + "/P0.LBM"), colour_map(folder + "/P1.LBM"));
    EXPECT_EQ(pixels_off(decoded(folder + "/P0.LBM"), decoded(pictures[0])), 0);
    EXPECT_EQ(pixels_off(decoded(folder + "/P1.LBM"), decoded(pictures[1])), 0);

    EXPECT_EQ(made({"-o", folder, "--one-palette", pictures[0], pictures[1], pictures[2]}),
              "vgaview-make: the pictures have more than 256 colours together: 256 were chosen for all of them\n");
    const bytes first = colour_map(folder + "/P0.LBM");
    EXPECT_EQ(colour_map(folder + "/P1.LBM"), first);
    EXPECT_EQ(colour_map(folder + "/P2.LBM"), first);

    const program_output done = make({"--one-palette", out, pictures[0]});
    EXPECT_EQ(done.code, 2);
}

TEST_F(make_pixels, one_palette_makes_no_picture_that_changed_after_its_colours_were_counted)
{
    // The first picture is replaced once it has been read for the palette, while the large
    // ones after it are read for it too.
    const std::string first = dir.path("first.ppm"), other = dir.path("other.ppm"), folder = dir.path("DOS");
    write_file(first, ppm(width, height, [](int x, int) { return colour{uint8_t(x < 160 ? 0 : 252), 0, 0}; }));
    write_file(other, ppm(width, height, [](int, int y) { return colour{0, 0, uint8_t(y < 100 ? 0 : 252)}; }));
    std::vector<std::string> words = {"-o", folder, "--one-palette", first};
    for (int i = 0; i < 12; ++i) {
        const std::string large = dir.path("large" + std::to_string(i) + ".ppm");
        write_file(large, ppm(1920, 1200, [i](int x, int y) { return colour{uint8_t(x * 7 + i), uint8_t(y * 5), uint8_t(x ^ y)}; }));
        words.push_back(large);
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, first.c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread replacer([&] {
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, int(std::chrono::milliseconds(time_limit).count())) == 1 && read(watch, event, sizeof event) > 0)
            rename(other.c_str(), first.c_str());
    });
    const program_output done = make(words);
    replacer.join();
    close(watch);
    EXPECT_EQ(done.code, 1);
    EXPECT_NE(done.err.find("\"" + first + "\": it changed after its colours were counted for the one palette\n"),
              std::string::npos)
        << done.err;
}

// --- a transparent colour kept apart ------------------------------------------------------

TEST_F(make_pixels, transparent_pixels_take_their_register_and_no_other_pixel_does)
{
    SKIP_WITHOUT_ORACLES(ffmpeg, convert);
    // Transparent all round a black square and a red one.
    const std::string picture = dir.path("sprite.png"), palette = dir.path("palette.raw");
    run_convert({"-size", "320x200", "xc:none", "+antialias", "-fill", "black", "-draw", "rectangle 40,40 120,120", "-fill",
                 "red", "-draw", "rectangle 150,40 250,120", "PNG32:" + picture});
    const bytes rgba = ffmpeg_output({"-i", picture, "-pix_fmt", "rgba"});
    ASSERT_EQ(rgba.size(), size_t{width * height * 4});
    const auto expect_apart = [&](const made_screen& s, int transparent) {
        ASSERT_EQ(s.pixels.size(), size_t{width * height});
        int clear = 0;
        for (int i = 0; i < width * height; ++i) {
            const bool is_clear = rgba[i * 4 + 3] == 0;
            clear += is_clear;
            EXPECT_EQ(s.pixels[i] == transparent, is_clear) << "pixel " << i;
            if (s.pixels[i] == transparent) continue;
            const uint8_t reg = s.pixels[i];
            EXPECT_EQ(s.dac[reg * 3], rgba[i * 4] >> 2);
            EXPECT_EQ(s.dac[reg * 3 + 2], rgba[i * 4 + 2] >> 2);
            if (testing::Test::HasFailure()) return;
        }
        EXPECT_GT(clear, 0);
    };
    made({"--transparent", "7", out, picture});
    made_screen s = registers(out);
    expect_apart(s, 7);
    EXPECT_EQ(s.dac[7 * 3] + s.dac[7 * 3 + 1] + s.dac[7 * 3 + 2], 0) << "black where no palette is given";

    // With a palette (black and red first), its colour is the palette's.
    bytes dac = random_dac(11);
    std::copy_n(bytes{0, 0, 0, 63, 0, 0}.begin(), 6, dac.begin());
    write_file(palette, dac);
    made({"--palette", palette, "--transparent", "200", out, picture});
    s = registers(out);
    expect_apart(s, 200);
    EXPECT_TRUE(std::equal(dac.begin() + 600, dac.begin() + 603, s.dac.begin() + 600));

    // A noisy picture, which packs in the viewer's buffer only with rows made simpler: still
    // apart.
    const std::string noisy = dir.path("noisy.png"), noisy_raw = dir.path("noisy.rgba");
    std::mt19937 random(5);
    bytes noise;
    for (int i = 0; i < width * height; ++i) {
        if (random() % 10 < 3) noise.insert(noise.end(), {0, 0, 0, 0});
        else noise.insert(noise.end(), {uint8_t(random() % 32), uint8_t(random() % 16), uint8_t(random() % 8), 255});
    }
    write_file(noisy_raw, noise);
    const program_output noisy_png = run({ffmpeg, "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                          "-s", "320x200", "-i", noisy_raw, "-pix_fmt", "rgba", noisy},
                                         {}, time_limit);
    ASSERT_EQ(noisy_png.code, 0) << noisy_png.err;
    EXPECT_NE(made({"--transparent", "7", out, noisy}).find("rows with near colours merged"), std::string::npos);
    s = registers(out);
    ASSERT_EQ(s.pixels.size(), size_t{width * height});
    int off = 0;
    for (int i = 0; i < width * height; ++i) off += (s.pixels[i] == 7) != (noise[i * 4 + 3] == 0);
    EXPECT_EQ(off, 0) << "pixels given register 7 or withheld from it wrongly";

    // Without the option, transparency is shown over black.
    made({out, picture});
    s = registers(out);
    ASSERT_EQ(s.pixels.size(), size_t{width * height});
    for (const int i : {0, 319, 63999}) EXPECT_EQ(s.dac[s.pixels[i] * 3] + s.dac[s.pixels[i] * 3 + 1] + s.dac[s.pixels[i] * 3 + 2], 0);

    // Even where the opaque colours take every register: a transparent strip beside 256
    // colours that the DAC shows apart (black among them).
    const std::string crowded = dir.path("crowded.png"), raw = dir.path("crowded.rgba");
    bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = (x - 64) % 256;
            if (x < 64) pixels.insert(pixels.end(), {255, 255, 255, 0});
            else pixels.insert(pixels.end(), {png_level(uint8_t(k % 64)), png_level(uint8_t(k / 64 * 21)), png_level(25), 255});
        }
    write_file(raw, pixels);
    const program_output png = run({ffmpeg, "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                    "320x200", "-i", raw, "-pix_fmt", "rgba", crowded},
                                   {}, time_limit);
    ASSERT_EQ(png.code, 0) << png.err;
    made({out, crowded});
    s = registers(out);
    ASSERT_EQ(s.pixels.size(), size_t{width * height});
    for (const int i : {0, 63, 320 * 199})
        EXPECT_EQ(s.dac[s.pixels[i] * 3] + s.dac[s.pixels[i] * 3 + 1] + s.dac[s.pixels[i] * 3 + 2], 0) << "pixel " << i;
}

// An indexed PNG of register numbers and a palette of 256 red, green, blue, whose entry clear
// is fully transparent, as libspng writes it.
bytes transparent_entry_png(const bytes& indices, const bytes& palette, int clear)
{
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {width, height, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    spng_plte plte = {};
    plte.n_entries = 256;
    for (int i = 0; i < 256; ++i) plte.entries[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 0};
    spng_set_plte(ctx.get(), &plte);
    spng_trns trns = {};
    trns.n_type3_entries = 256;
    std::fill_n(trns.type3_alpha, 256, 255);
    trns.type3_alpha[clear] = 0;
    spng_set_trns(ctx.get(), &trns);
    bytes pixels = indices;
    int error = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    const std::unique_ptr<void, void (*)(void*)> png(error == 0 ? spng_get_png_buffer(ctx.get(), &size, &error) : nullptr,
                                                     free);
    if (!png) ADD_FAILURE() << "libspng: " << spng_strerror(error);
    const uint8_t* start = static_cast<const uint8_t*>(png.get());
    return png ? bytes(start, start + size) : bytes{};
}

TEST_F(make_pixels, an_indexed_picture_keeps_its_order_when_its_transparent_entry_moves_to_the_one_given)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // Entry 0 transparent, entry 7 unused; every other entry an opaque colour of its own.
    bytes indices = block_indices();
    for (uint8_t& i : indices) i = i == 7 ? 8 : i;
    const bytes dac = random_dac(41);
    const std::string picture = dir.path("sprite.png");
    write_file(picture, transparent_entry_png(indices, stored_palette(dac, convention::shifted), 0));
    const bytes source = decoded(picture, "pal8");
    ASSERT_EQ(source.size(), indices.size() + 1024);
    ASSERT_TRUE(std::equal(indices.begin(), indices.end(), source.begin()));
    ASSERT_EQ(source[indices.size() + 3], 0) << "ffmpeg reads entry 0 as transparent";

    for (const int given : {7, 0}) {
        SCOPED_TRACE("--transparent " + std::to_string(given));
        made({"--transparent", std::to_string(given), out, picture});
        const made_screen s = registers(out);
        ASSERT_EQ(s.pixels.size(), indices.size());
        int off = 0;
        for (size_t i = 0; i < indices.size(); ++i) off += s.pixels[i] != (indices[i] == 0 ? given : indices[i]);
        EXPECT_EQ(off, 0) << "pixels off their own entry (the transparent ones off " << given << ")";
        for (int r = 1; r < 256; ++r) {
            if (r == 7) continue;
            EXPECT_TRUE(std::equal(dac.begin() + r * 3, dac.begin() + r * 3 + 3, s.dac.begin() + r * 3)) << r;
        }
        EXPECT_EQ(s.dac[given * 3] + s.dac[given * 3 + 1] + s.dac[given * 3 + 2], 0) << "the transparent register is black";
    }
}

// --- telling what happened ----------------------------------------------------------------

TEST_F(make_pixels, more_than_256_colours_are_told_and_flat_areas_whose_colour_is_held_stay_flat)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // 256 flat tiles of colours that the DAC shows exactly, and a strip of 44 more colours.
    const bytes dac = random_dac(3);
    const auto in_strip = [](int x, int y) { return x >= 150 && x < 194 && y >= 90 && y < 100; };
    const std::string picture = dir.path("tiles.ppm");
    write_file(picture, ppm(width, height, [&](int x, int y) {
        if (in_strip(x, y)) return colour{png_level(uint8_t(x - 150)), png_level(uint8_t(213 - x)), png_level(32)};
        const int i = (x / 20) + (y / 13) * 16;
        return colour{png_level(dac[i * 3]), png_level(dac[i * 3 + 1]), png_level(dac[i * 3 + 2])};
    }));
    EXPECT_EQ(made({out, picture}), "vgaview-make: \"" + out + "\": the picture has 300 colours: 256 were chosen for it\n");
    const bytes source = decoded(picture), shown = decoded(out);
    ASSERT_EQ(shown.size(), source.size());
    // The colours that the palette holds exactly; each pixel of such a colour, the tiles' edges
    // beside the strip included, is exactly that colour, whatever the dithering of the strip.
    std::set<std::array<int, 3>> held;
    for (size_t i = 0; i + 2 < shown.size(); i += 3) held.insert({shown[i] >> 2, shown[i + 1] >> 2, shown[i + 2] >> 2});
    int off = 0, kept = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = (size_t(y) * width + x) * 3;
            if (!held.count({source[i] >> 2, source[i + 1] >> 2, source[i + 2] >> 2})) continue;
            ++kept;
            off += pixels_off(bytes(source.begin() + i, source.begin() + i + 3), bytes(shown.begin() + i, shown.begin() + i + 3));
        }
    EXPECT_GT(kept, width * height / 2);
    EXPECT_EQ(off, 0);
}

// --- read what is readable ----------------------------------------------------------------

TEST_F(make_pixels, a_pgm_whose_header_is_on_one_line_is_read_by_its_extension_alone)
{
    SKIP_WITHOUT_ORACLES(ffmpeg);
    // 640 x 400 of grey bands 32 pixels wide, as netpbm allows its header.
    const std::string header = "P5 640 400 255\n";
    bytes file(header.begin(), header.end());
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) file.push_back(uint8_t(x / 32 * 12));
    const std::string pgm = dir.path("bands.pgm"), unnamed = dir.path("bands.dat");
    write_file(pgm, file);
    write_file(unnamed, file);
    made({out, pgm});
    EXPECT_EQ(pixels_off(decoded(out), decoded(pgm, "rgb24", "scale=320:200:flags=neighbor")), 0);

    const program_output done = make({out, unnamed});
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot read \"" + unnamed + "\": not a picture of a kind that is read\n");
}

} // namespace
