// vgaview-snap --cycles on pictures with each kind of cycle chunk: the animated PNG read back
// by ffmpeg frame by frame, each frame's time and every pixel's colour held to the rotation of
// the colour map that the chunks ask for; its first frame, as a reader of still PNGs shows
// it, held to the screen; and the PNG without --cycles, which the cycles leave as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cycle_pictures.hpp"
#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr size_t frame_bytes = width * height * 3;
const char* const ffmpeg = "/usr/bin/ffmpeg";
const char* const ffprobe = "/usr/bin/ffprobe";
const char* const pngtopnm = "/usr/bin/pngtopnm";
const char* const pngcheck = "/usr/bin/pngcheck";

using colour = std::array<uint8_t, 3>;

// The colour map of these pictures, 8 bits a component, each colour its own.
bytes colour_map()
{
    bytes map;
    for (int i = 0; i < 256; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    return map;
}

// Register r's colour as the screen shows it: the map's 8 bits as the DAC's 6, shown as 8.
colour shown(int r)
{
    const bytes map = colour_map();
    return {png_level(map[r * 3] >> 2), png_level(map[r * 3 + 1] >> 2), png_level(map[r * 3 + 2] >> 2)};
}

// The register whose first colour r shows after steps steps of the range low to high.
int rotated(int r, int low, int high, int steps, bool reverse)
{
    if (r < low || r > high) return r;
    const int n = high - low + 1;
    const int s = (reverse ? steps : -steps) % n;
    return low + ((r - low + s) % n + n) % n;
}

struct frames_read {
    std::vector<int> times_ms;
    std::vector<std::string> pixels;  // red, green, blue of each frame
};

frames_read read_frames(const std::string& png)
{
    frames_read read;
    const program_output probed =
        run({ffprobe, "-v", "error", "-show_entries", "frame=pts_time", "-of", "csv=p=0", png}, {}, 60s);
    EXPECT_EQ(probed.code, 0) << probed.err;
    std::istringstream lines(probed.out);
    for (std::string line; std::getline(lines, line);) read.times_ms.push_back(static_cast<int>(std::stod(line) * 1000 + 0.5));
    const program_output decoded = run({ffmpeg, "-v", "error", "-i", png, "-fps_mode", "passthrough", "-f", "rawvideo",
                                        "-pix_fmt", "rgb24", "-"},
                                       {}, 60s);
    EXPECT_EQ(decoded.code, 0) << decoded.err;
    for (size_t at = 0; at + frame_bytes <= decoded.out.size(); at += frame_bytes)
        read.pixels.push_back(decoded.out.substr(at, frame_bytes));
    return read;
}

// ffprobe's list of a PNG's frames' delays, in seconds, one a line.
program_output packet_durations(const std::string& png)
{
    return run({ffprobe, "-v", "error", "-show_entries", "packet=duration_time", "-of", "csv=p=0", png}, {}, 60s);
}

struct cycles_case {
    const char* what;
    std::vector<bytes> chunks;
    std::vector<int> times_ms;
    // The colour that a pixel of register r shows in frame k.
    std::function<colour(int r, int k)> expected;
};

class snap_cycles : public testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_ORACLES(ffmpeg, ffprobe, pngtopnm, pngcheck); }

    std::string picture(const std::vector<bytes>& chunks, const std::string& name = "cycles.lbm")
    {
        write_file(dir.path(name), cycle_picture(colour_map(), chunks));
        return name;
    }

    program_output snap(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_SNAP};
        for (const std::string& word : words) argv.push_back(word.find('/') == 0 || word[0] == '-' ? word : dir.path(word));
        return run(argv, {}, 60s);
    }

    const scratch_folder dir;
};

TEST_F(snap_cycles, each_frame_is_the_rotation_at_its_time)
{
    // Steps of 15 a second fall at 66.7 ms, 133.3 ms, 200 ms: each at its whole millisecond.
    const std::vector<cycles_case> cases = {
        {"a CRNG forward, 15 steps a second", {crng_chunk(4096, 1, 32, 35)}, {0, 67, 133, 200},
         [](int r, int k) { return shown(rotated(r, 32, 35, k, false)); }},
        {"a CRNG in reverse, 60 steps a second", {crng_chunk(16384, 3, 250, 255)}, {0, 17, 33, 50, 67, 83},
         [](int r, int k) { return shown(rotated(r, 250, 255, k, true)); }},
        {"a CCRT backward, a step every 0.1 s", {ccrt_chunk(-1, 100, 102, 0, 100000)}, {0, 100, 200},
         [](int r, int k) { return shown(rotated(r, 100, 102, k, true)); }},
        {"an inactive CRNG beside a CCRT forward", {crng_chunk(16384, 2, 0, 200), ccrt_chunk(1, 7, 8, 0, 500000)}, {0, 500},
         [](int r, int k) { return shown(rotated(r, 7, 8, k, false)); }},
        // The CRNG's turn, 4 steps of 66.7 ms, is the slower: the CCRT's 2 steps of 100 ms
        // fall between.
        {"a CRNG and a CCRT at their own rates", {crng_chunk(4096, 1, 32, 35), ccrt_chunk(-1, 100, 101, 0, 100000)},
         {0, 67, 100, 133, 200},
         [](int r, int k) {
             const int crng_steps[] = {0, 1, 1, 2, 3};
             const int ccrt_steps[] = {0, 0, 1, 1, 2};
             return shown(rotated(rotated(r, 32, 35, crng_steps[k], false), 100, 101, ccrt_steps[k], true));
         }},
        // Deluxe Paint IV's cycle of registers 5 and 6 and two colours of its own, orange and
        // blue, 30 steps a second: each register takes the colour of the place before it.
        {"a DRNG of registers and colours", {drng_chunk(0, 3, 8192, 1, {{1, 255, 128, 0}, {3, 0, 0, 255}}, {{0, 5}, {2, 6}})},
         {0, 33, 67, 100},
         [](int r, int k) {
             const colour orange = {png_level(255 >> 2), png_level(128 >> 2), 0};
             const colour blue = {0, 0, png_level(255 >> 2)};
             const std::array<colour, 4> places = {shown(5), orange, shown(6), blue};
             if (r == 5) return places[(4 - k) % 4];
             if (r == 6) return places[(6 - k) % 4];
             return shown(r);
         }},
    };
    for (const cycles_case& c : cases) {
        SCOPED_TRACE(c.what);
        const program_output done = snap({"--cycles", "out.png", picture(c.chunks)});
        ASSERT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(done.err, "");
        const program_output checked = run({pngcheck, dir.path("out.png")});
        EXPECT_EQ(checked.code, 0) << checked.out;
        const frames_read read = read_frames(dir.path("out.png"));
        EXPECT_EQ(read.times_ms, c.times_ms);
        ASSERT_EQ(read.pixels.size(), c.times_ms.size());
        for (size_t k = 0; k < read.pixels.size(); ++k)
            for (int i = 0; i < width * height; ++i) {
                const int x = i % width, y = i / width;
                const colour want = c.expected((x / 8 + y) % 256, static_cast<int>(k));
                const colour got = {uint8_t(read.pixels[k][i * 3]), uint8_t(read.pixels[k][i * 3 + 1]),
                                    uint8_t(read.pixels[k][i * 3 + 2])};
                ASSERT_EQ(got, want) << "frame " << k << ", pixel (" << x << ", " << y << ")";
            }
    }
}

// The frames' delays hold the turn's length too: the last frame lasts until the turn is over,
// when the first comes again.
TEST_F(snap_cycles, the_last_frame_lasts_until_the_turn_ends)
{
    ASSERT_EQ(snap({"--cycles", "out.png", picture({ccrt_chunk(1, 10, 12, 1, 250000)})}).code, 0);
    const program_output probed = packet_durations(dir.path("out.png"));
    EXPECT_EQ(probed.out, "1.250000\n1.250000\n1.250000\n");
}

// A frame lasts at most 655.35 s, which the frame's delay holds to the hundredth and every
// reader reads (ffmpeg's own count of its time overflows past 21,474 s). A cycle whose every
// frame would last longer is the screen alone, said in one line.
TEST_F(snap_cycles, a_frame_lasts_at_most_655_seconds)
{
    ASSERT_EQ(snap({"--cycles", "out.png", picture({ccrt_chunk(1, 10, 11, 655, 350000)})}).code, 0);
    const program_output probed = packet_durations(dir.path("out.png"));
    EXPECT_EQ(probed.out, "655.350000\n655.350000\n");

    const std::string slow = picture({ccrt_chunk(1, 10, 12, 30000, 0)}, "slow.lbm");
    const program_output done = snap({"--cycles", "slow.png", slow});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "vgaview-snap: the fastest colour cycle steps once in 30000 s, and a frame of the animated PNG "
                        "lasts at most 655.35 s, so the PNG is the screen alone\n");
    ASSERT_EQ(snap({"screen.png", slow}).code, 0);
    EXPECT_EQ(read_file(dir.path("slow.png")), read_file(dir.path("screen.png")));
}

// A turn of more frames than it writes: a step every 273 s over 256 registers beside 60 a
// second over two. The animation ends after 10,000 frames, at 166.7 s, and one line says so.
TEST_F(snap_cycles, a_turn_too_long_is_cut_and_said_so)
{
    const program_output done = snap({"--cycles", "out.png", picture({crng_chunk(1, 1, 0, 255), crng_chunk(16384, 1, 10, 11)})});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "vgaview-snap: the slowest cycle's turn needs more than 10000 frames: the animation ends after 166.7 s\n");
    const program_output counted = run({ffprobe, "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                                        "-of", "csv=p=0", dir.path("out.png")},
                                       {}, 60s);
    EXPECT_EQ(counted.out, "10000\n");
}

// A turn whose frames each change most of a screen that hardly packs: a range of 60 steps a
// second over registers 2 to 255 beside a slow one over 0 and 1. The animation ends before
// the PNG passes 64 MiB, and one line says so; the frames that it holds are whole, and end
// where the line says.
TEST_F(snap_cycles, a_turn_too_large_is_cut_and_said_so)
{
    write_file(dir.path("noise.lbm"), cycle_picture(colour_map(), {crng_chunk(1, 1, 0, 1), crng_chunk(16384, 1, 2, 255)},
                                                    noise_rows()));
    const program_output done = snap({"--cycles", "out.png", "noise.lbm"});
    EXPECT_EQ(done.code, 0) << done.err;
    const std::string said = "vgaview-snap: the slowest cycle's turn makes a PNG of more than 64 MiB: the animation ends after ";
    ASSERT_EQ(done.err.substr(0, said.size()), said);
    const double ends_s = std::stod(done.err.substr(said.size()));
    const size_t size = read_file(dir.path("out.png")).size();
    EXPECT_LE(size, size_t{64} << 20);
    EXPECT_GT(size, size_t{60} << 20);
    const program_output checked = run({pngcheck, dir.path("out.png")}, {}, 60s);
    EXPECT_EQ(checked.code, 0) << checked.out;
    const program_output probed = run({ffprobe, "-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of",
                                       "csv=p=0", dir.path("out.png")},
                                      {}, 60s);
    EXPECT_EQ(probed.code, 0) << probed.err;
    double end_s = 0;
    std::istringstream lines(probed.out);
    for (std::string line; std::getline(lines, line);) end_s = std::stod(line) + std::stod(line.substr(line.find(',') + 1));
    EXPECT_NEAR(end_s, ends_s, 0.05);
}

// Two thousand ranges of a million steps a second beside a slow one, which a file of 61 KB
// holds: each frame, a millisecond apart, counts a thousand steps of each, as quickly as one.
TEST_F(snap_cycles, many_fast_ranges_take_no_longer_than_one)
{
    std::vector<bytes> chunks = {crng_chunk(1, 1, 0, 1)};
    for (int i = 0; i < 2000; ++i) chunks.push_back(ccrt_chunk(1, 10, 11, 0, 1));
    const program_output done = snap({"--cycles", "out.png", picture(chunks)});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "vgaview-snap: the slowest cycle's turn needs more than 10000 frames: the animation ends after 10.0 s\n");
}

// A reader of still PNGs shows the first frame: the screen that vgaview-snap writes without
// --cycles, which the cycle chunks leave byte for byte as it is.
TEST_F(snap_cycles, the_still_picture_is_the_screen)
{
    const std::string with = picture({crng_chunk(4096, 1, 32, 35), ccrt_chunk(1, 40, 50, 0, 100000)});
    const std::string without = picture({}, "plain.lbm");
    ASSERT_EQ(snap({"--cycles", "cycles.png", with}).code, 0);
    ASSERT_EQ(snap({"screen.png", with}).code, 0);
    ASSERT_EQ(snap({"plain.png", without}).code, 0);
    EXPECT_EQ(read_file(dir.path("screen.png")), read_file(dir.path("plain.png")));
    const program_output still = run({pngtopnm, dir.path("cycles.png")});
    const program_output screen = run({pngtopnm, dir.path("screen.png")});
    ASSERT_EQ(still.code, 0);
    EXPECT_EQ(still.out, screen.out);
    EXPECT_GT(read_file(dir.path("cycles.png")).size(), read_file(dir.path("screen.png")).size());
}

// An animated screen in red, green and blue, as a DRNG's own colours make it, is one of its
// own to write over again; a photograph is not, nor a still picture in red, green and blue of
// the screen's size, which vgaview-snap never writes.
TEST_F(snap_cycles, writes_over_its_own_animated_screens_only)
{
    const std::string picture_name = picture({drng_chunk(0, 1, 8192, 1, {{1, 255, 0, 0}}, {{0, 5}})});
    ASSERT_EQ(snap({"--cycles", "out.png", picture_name}).code, 0);
    ASSERT_EQ(read_file(dir.path("out.png"))[25], 2) << "an RGB PNG";
    const program_output again = snap({"--cycles", "out.png", picture_name});
    EXPECT_EQ(again.code, 0) << again.err;
    bytes photo = read_file(dir.path("out.png"));
    photo[23] = 100;  // 320 x 100
    write_file(dir.path("photo.png"), photo);
    const program_output refused = snap({"--cycles", "photo.png", picture_name});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(read_file(dir.path("photo.png")), photo);

    const program_output made = run({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "color=red:s=320x200", "-frames:v", "1",
                                     "-pix_fmt", "rgb24", dir.path("still.png")},
                                    {}, 60s);
    ASSERT_EQ(made.code, 0) << made.err;
    const bytes still = read_file(dir.path("still.png"));
    ASSERT_EQ(still[25], 2) << "an RGB PNG";
    const program_output kept = snap({"--cycles", "still.png", picture_name});
    EXPECT_EQ(kept.code, 1);
    EXPECT_EQ(read_file(dir.path("still.png")), still);
}

// No cycle that plays (inactive, of rate 0, of one register), or none slow enough to show:
// the screen alone, said in one line; and --cycles with no name is a wrong command line.
TEST_F(snap_cycles, without_a_cycle_that_plays)
{
    const std::string still = picture({crng_chunk(4096, 0, 32, 35), crng_chunk(0, 1, 40, 50), ccrt_chunk(1, 9, 9, 0, 1000)});
    const program_output done = snap({"--cycles", "out.png", still});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "vgaview-snap: no colour cycle of the file plays, so the PNG is the screen alone\n");
    ASSERT_EQ(snap({"screen.png", still}).code, 0);
    EXPECT_EQ(read_file(dir.path("out.png")), read_file(dir.path("screen.png")));

    // Ranges that play, but turn whole within the millisecond that a frame lasts at least:
    // 10,000 steps a second over ten registers, a million over two.
    const std::string fast = picture({ccrt_chunk(1, 0, 9, 0, 100), ccrt_chunk(1, 20, 21, 0, 1)}, "fast.lbm");
    const program_output too_fast = snap({"--cycles", "fast.png", fast});
    EXPECT_EQ(too_fast.code, 0);
    EXPECT_EQ(too_fast.err, "vgaview-snap: the colour cycles turn within 1 ms, which no frame of an animated PNG shows, "
                            "so the PNG is the screen alone\n");
    ASSERT_EQ(snap({"fast-screen.png", fast}).code, 0);
    EXPECT_EQ(read_file(dir.path("fast.png")), read_file(dir.path("fast-screen.png")));

    const program_output nameless = snap({"--cycles=", still});
    EXPECT_EQ(nameless.code, 2);
    EXPECT_EQ(nameless.err.substr(0, nameless.err.find('\n')), "vgaview-snap: --cycles needs a file name");
}

} // namespace
