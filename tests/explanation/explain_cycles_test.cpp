// vgaview-explain on pictures with each kind of colour cycle chunk: a line for each range,
// with its colours, its rate in steps a second, its direction and whether it is active, and
// what keeps it from playing.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/cycle_pictures.hpp"
#include "tests/support/program_runs.hpp"

namespace {

// The lines that start with "cycle: ".
std::vector<std::string> cycle_lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("cycle: ", 0) == 0) lines.push_back(line);
    return lines;
}

bytes colour_map(int colours)
{
    bytes map;
    for (int i = 0; i < colours; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return map;
}

struct explain_case {
    const char* what;
    int colours;
    std::vector<bytes> chunks;
    std::vector<std::string> lines;
};

TEST(explain_cycles, names_each_range)
{
    // The CMAP is at 40 and the cycles follow it, at 48 + 3 x colours on.
    const std::vector<explain_case> cases = {
        {"the issue's example, Deluxe Paint's rate of 2348",
         256,
         {crng_chunk(2348, 1, 32, 47)},
         {"cycle: CRNG at position 816: colours 32 to 47, 8.6 steps a second, forward, active"}},
        {"CRNGs in reverse, not active, of rate 0",
         256,
         {crng_chunk(16384, 3, 0, 3), crng_chunk(60, 0, 4, 5), crng_chunk(0, 1, 6, 9)},
         {"cycle: CRNG at position 816: colours 0 to 3, 60 steps a second, in reverse, active",
          "cycle: CRNG at position 832: colours 4 to 5, 0.22 steps a second, forward, not active",
          "cycle: CRNG at position 848: colours 6 to 9, a rate of 0, so it never steps, forward, active"}},
        {"CRNGs of one colour and of none",
         256,
         {crng_chunk(100, 1, 9, 9), crng_chunk(100, 1, 9, 8)},
         {"cycle: CRNG at position 816: colour 9 alone, which a step leaves as it is, 0.366 steps a second, forward, "
          "active",
          "cycle: CRNG at position 832: colours 9 to 8: the first after the last, so it holds no colour, 0.366 steps a "
          "second, forward, active"}},
        {"CCRTs backward, still, without a delay, with a delay below 0",
         256,
         {ccrt_chunk(-1, 10, 20, 0, 250000), ccrt_chunk(0, 1, 2, 2, 500000), ccrt_chunk(1, 1, 2, 0, 0),
          ccrt_chunk(1, 1, 2, -1, 0)},
         {"cycle: CCRT at position 816: colours 10 to 20, 4 steps a second, in reverse, active",
          "cycle: CCRT at position 838: colours 1 to 2, 0.4 steps a second, forward, not active",
          "cycle: CCRT at position 860: colours 1 to 2, a delay of 0 or less between steps, so it never steps, "
          "forward, active",
          "cycle: CCRT at position 882: colours 1 to 2, a delay of 0 or less between steps, so it never steps, "
          "forward, active"}},
        {"DRNGs of registers and colours, and of colours alone",
         256,
         {drng_chunk(0, 5, 8192, 1, {{1, 255, 128, 0}, {2, 0, 0, 255}}, {{0, 1}, {3, 2}}),
          drng_chunk(0, 1, 8192, 0, {{0, 1, 2, 3}, {1, 4, 5, 6}}, {})},
         {"cycle: DRNG at position 816: cells 0 to 5: colours 1 and 2 and 2 colours of its own, 30 steps a second, "
          "forward, active",
          "cycle: DRNG at position 844: cells 0 to 1: no colour register and 2 colours of its own, so it changes no "
          "colour, 30 steps a second, forward, not active"}},
        {"ranges past a colour map of 16 colours",
         16,
         {crng_chunk(16384, 1, 8, 15), crng_chunk(16384, 1, 12, 20), ccrt_chunk(1, 200, 210, 1, 0),
          drng_chunk(0, 1, 16384, 1, {}, {{0, 3}, {1, 16}})},
         {"cycle: CRNG at position 96: colours 8 to 15, 60 steps a second, forward, active",
          "cycle: CRNG at position 112: colours 12 to 20, 60 steps a second, forward, active; it lies outside the "
          "colour map, of 16 colours",
          "cycle: CCRT at position 128: colours 200 to 210, 1 step a second, forward, active; it lies outside the "
          "colour map, of 16 colours",
          "cycle: DRNG at position 150: cells 0 to 1: colours 3 and 16, 60 steps a second, forward, active; it lies "
          "outside the colour map, of 16 colours"}},
    };
    const scratch_folder dir;
    for (const explain_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.path("cycles.lbm"), cycle_picture(colour_map(c.colours), c.chunks));
        const program_output done = run({VGAVIEW_EXPLAIN, dir.path("cycles.lbm")});
        ASSERT_EQ(done.code, 0);
        EXPECT_EQ(cycle_lines(done.out), c.lines);
    }
}

// A picture without cycle chunks gets no cycle line, and a cycle chunk cut by the file's end
// none either; the screen's line stays the last.
TEST(explain_cycles, none_where_none_is_whole)
{
    const scratch_folder dir;
    write_file(dir.path("plain.lbm"), cycle_picture(colour_map(256), {}));
    EXPECT_EQ(cycle_lines(run({VGAVIEW_EXPLAIN, dir.path("plain.lbm")}).out), std::vector<std::string>{});
    bytes cut = cycle_picture(colour_map(256), {});
    const bytes range = crng_chunk(100, 1, 0, 3);
    cut.insert(cut.end(), range.begin(), range.end() - 1);
    write_file(dir.path("cut.lbm"), cut);
    const std::string out = run({VGAVIEW_EXPLAIN, dir.path("cut.lbm")}).out;
    EXPECT_EQ(cycle_lines(out), std::vector<std::string>{});
    EXPECT_TRUE(out.ends_with("\nscreen: the picture\n")) << out;
}

} // namespace
