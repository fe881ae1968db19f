// The colour cycles read from a file's bytes: each kind of chunk, field by field, and the
// files that are cut or lie about their sizes.
#include <gtest/gtest.h>

#include "common/big_endian.hpp"
#include "tests/support/cycle_pictures.hpp"
#include "cycles/colour_cycles.hpp"
#include "cycles/cycle_turn.hpp"

namespace {

std::vector<int> registers_of(const colour_cycle& cycle)
{
    std::vector<int> registers;
    for (const cycle_cell& cell : cycle.cells) registers.push_back(cell.is_register ? cell.index : -1);
    return registers;
}

TEST(colour_cycles, crng_gives_its_rate_flags_and_registers)
{
    const colour_cycles found = read_colour_cycles(
        iff_form("PBM ", {crng_chunk(2348, 1, 32, 35), crng_chunk(16384, 2, 4, 5), crng_chunk(0, 3, 9, 9)}));
    ASSERT_EQ(found.ranges.size(), 3u);
    const colour_cycle& water = found.ranges[0];
    EXPECT_EQ(water.chunk, "CRNG");
    EXPECT_EQ(water.position, 12u);
    EXPECT_TRUE(water.active);
    EXPECT_FALSE(water.reverse);
    EXPECT_NEAR(water.steps_per_second, 2348 * 60.0 / 16384, 1e-9);
    EXPECT_EQ(registers_of(water), (std::vector<int>{32, 33, 34, 35}));
    EXPECT_TRUE(cycle_plays(water));

    EXPECT_FALSE(found.ranges[1].active);
    EXPECT_TRUE(found.ranges[1].reverse);
    EXPECT_DOUBLE_EQ(found.ranges[1].steps_per_second, 60);
    EXPECT_FALSE(cycle_plays(found.ranges[1]));
    // A rate of 0, and a range of one register, never change the screen.
    EXPECT_EQ(found.ranges[2].steps_per_second, 0);
    EXPECT_FALSE(cycle_plays(found.ranges[2]));
}

TEST(colour_cycles, ccrt_gives_its_direction_and_delay)
{
    const colour_cycles found = read_colour_cycles(iff_form("PBM ", {ccrt_chunk(-1, 10, 20, 0, 250000),
                                                            ccrt_chunk(1, 1, 3, 2, 500000), ccrt_chunk(0, 1, 3, 1, 0),
                                                            ccrt_chunk(1, 1, 3, 0, 0), ccrt_chunk(1, 1, 3, -1, 0)}));
    ASSERT_EQ(found.ranges.size(), 5u);
    EXPECT_EQ(found.ranges[0].chunk, "CCRT");
    EXPECT_TRUE(found.ranges[0].active);
    EXPECT_TRUE(found.ranges[0].reverse);
    EXPECT_DOUBLE_EQ(found.ranges[0].steps_per_second, 4);
    EXPECT_EQ(found.ranges[0].first, 10);
    EXPECT_EQ(found.ranges[0].last, 20);
    EXPECT_EQ(found.ranges[0].cells.size(), 11u);
    EXPECT_FALSE(found.ranges[1].reverse);
    EXPECT_DOUBLE_EQ(found.ranges[1].steps_per_second, 0.4);
    EXPECT_FALSE(found.ranges[2].active);
    // No delay, or one before the step before it, is no rate.
    EXPECT_EQ(found.ranges[3].steps_per_second, 0);
    EXPECT_EQ(found.ranges[4].steps_per_second, 0);
}

// The example of Deluxe Paint IV's description: registers 1 and 2 with four colours of the
// range's own between them, given out of order.
TEST(colour_cycles, drng_orders_its_cells)
{
    const colour_cycles found = read_colour_cycles(iff_form("PBM ", {drng_chunk(
        0, 5, 8192, 1, {{5, 255, 255, 0}, {1, 255, 128, 0}, {2, 0, 0, 255}, {4, 0, 255, 0}}, {{3, 2}, {0, 1}})}));
    ASSERT_EQ(found.ranges.size(), 1u);
    const colour_cycle& range = found.ranges[0];
    EXPECT_EQ(range.chunk, "DRNG");
    EXPECT_TRUE(range.active);
    EXPECT_FALSE(range.reverse);
    EXPECT_DOUBLE_EQ(range.steps_per_second, 30);
    EXPECT_EQ(registers_of(range), (std::vector<int>{1, -1, -1, 2, -1, -1}));
    EXPECT_EQ(range.cells[1].rgb, (std::array<uint8_t, 3>{255, 128, 0}));
    EXPECT_EQ(range.cells[5].rgb, (std::array<uint8_t, 3>{255, 255, 0}));
    EXPECT_TRUE(cycle_plays(range));
}

TEST(colour_cycles, drng_cells_outside_it_given_twice_or_without_a_register)
{
    const colour_cycles found = read_colour_cycles(iff_form("PBM ", {
        drng_chunk(2, 4, 100, 1, {{9, 1, 2, 3}}, {{2, 7}, {2, 8}, {4, 9}, {1, 6}}),
        drng_chunk(0, 3, 100, 1, {{0, 1, 2, 3}, {1, 4, 5, 6}}, {}),
    }));
    ASSERT_EQ(found.ranges.size(), 2u);
    EXPECT_EQ(registers_of(found.ranges[0]), (std::vector<int>{7, 9}));
    EXPECT_EQ(registers_of(found.ranges[1]), (std::vector<int>{-1, -1}));
    EXPECT_FALSE(cycle_plays(found.ranges[1]));
}

TEST(colour_cycles, colour_map_and_ranges_outside_it)
{
    bytes map(16 * 3 + 1, 0);
    const colour_cycles found = read_colour_cycles(
        iff_form("PBM ", {iff_chunk("CMAP", map), crng_chunk(100, 1, 10, 15), crng_chunk(100, 1, 12, 16)}));
    ASSERT_EQ(found.colour_map_entries, 16u);
    ASSERT_EQ(found.ranges.size(), 2u);
    EXPECT_FALSE(cycle_outside_colour_map(found.ranges[0], found));
    EXPECT_TRUE(cycle_outside_colour_map(found.ranges[1], found));
    // Without a colour map every register lies outside it.
    EXPECT_TRUE(cycle_outside_colour_map(found.ranges[0], read_colour_cycles(iff_form("PBM ", {crng_chunk(100, 1, 0, 1)}))));
}

// Each file is cut or made to lie: what lies beyond the end, or beyond its chunk, is not read.
TEST(colour_cycles, reads_nothing_past_the_file_or_the_chunk)
{
    const bytes range = crng_chunk(100, 1, 0, 3);
    struct file_case {
        const char* what;
        bytes file;
        size_t ranges;
    };
    bytes cut = iff_form("PBM ", {range});
    cut.pop_back();
    bytes short_chunk = iff_form("PBM ", {iff_chunk("CRNG", {0, 0, 0, 100, 0, 1, 0})});
    bytes ccrt_short = iff_form("PBM ", {iff_chunk("CCRT", bytes(13, 1))});
    bytes huge = iff_form("PBM ", {iff_chunk("ANNO", {'x'}), range});
    set_u32(huge, 16, 0xFFFFFFF0);
    // A DRNG whose counts promise more cells than it holds.
    bytes drng_over = iff_form("PBM ", {iff_chunk("DRNG", {0, 3, 0, 100, 0, 1, 2, 0, 0, 1, 2, 3})});
    const std::vector<file_case> cases = {
        {"the whole range", iff_form("PBM ", {range}), 1},
        {"after a chunk of odd length and its pad byte", iff_form("PBM ", {iff_chunk("ANNO", {'x'}), range}), 1},
        {"cut by the end", cut, 0},
        {"a CRNG of 7 bytes", short_chunk, 0},
        {"a CCRT of 13 bytes", ccrt_short, 0},
        {"after a chunk longer than the file", huge, 0},
        {"a DRNG's cells past its end", drng_over, 0},
        {"no FORM", bytes(range.begin(), range.end()), 0},
        {"the FORM's header alone", bytes{'F', 'O', 'R', 'M', 0, 0}, 0},
        {"nothing", bytes{}, 0},
    };
    for (const file_case& c : cases) EXPECT_EQ(read_colour_cycles(c.file).ranges.size(), c.ranges) << c.what;
}

} // namespace

namespace {

TEST(cycle_turn, frames_a_millisecond_apart_at_least_and_cut_at_the_most)
{
    // 60 steps a second over 4 registers: a turn of 67 ms; beside it a step every microsecond.
    const colour_cycles cycles =
        read_colour_cycles(iff_form("PBM ", {crng_chunk(16384, 1, 10, 13), ccrt_chunk(1, 20, 21, 0, 1)}));
    const cycle_turn whole = turn_of(cycles, 1000);
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.length_ms, 67u);
    ASSERT_EQ(whole.frames.size(), 67u);
    for (size_t k = 0; k < whole.frames.size(); ++k) EXPECT_EQ(whole.frames[k].start_ms, k);
    EXPECT_EQ(whole.frames[0].steps, (std::vector<uint64_t>{0, 0}));
    // By 17 ms, the steps that fall before 17.5 ms, which rounds to 18.
    EXPECT_EQ(whole.frames[17].steps, (std::vector<uint64_t>{1, 17499}));

    const cycle_turn cut = turn_of(cycles, 10);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.frames.size(), 10u);
    EXPECT_EQ(cut.length_ms, 10u);
}

TEST(cycle_turn, registers_after_steps)
{
    const colour_cycles cycles = read_colour_cycles(iff_form("PBM ", {crng_chunk(100, 1, 1, 3), crng_chunk(100, 3, 3, 4)}));
    const std::array<register_colour, 256> shown = cycled_registers(cycles, std::vector<uint64_t>{1, 1});
    // Forward, 1 shows 3's colour and 2 shows 1's; the later range, in reverse, gives 3 the
    // colour of 4 and 4 that of 3.
    const std::vector<int> expected = {0, 3, 1, 4, 3, 5};
    for (size_t r = 0; r < expected.size(); ++r) {
        EXPECT_TRUE(shown[r].from_register);
        EXPECT_EQ(shown[r].index, expected[r]) << "register " << r;
    }
}

} // namespace
