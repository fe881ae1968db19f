// The driver: the name from the command tail, the order of the steps, the shutdown.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "driver/storage.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/program.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/iff_fixtures.hpp"

namespace {

struct tail_case {
    const char* label;
    const char* tail;
    const char* name;  // what reaches the open
};

class name_from_tail : public testing::TestWithParam<tail_case> {};

TEST_P(name_from_tail, reaches_the_open_unchanged)
{
    reset_fake_platform();
    set_command_tail(GetParam().tail);
    run_viewer_on_fake();
    EXPECT_EQ(calls_starting_with("open"),
              std::vector<std::string>{"open " + std::string(GetParam().name) + " 02"});
    EXPECT_STREQ(name_buffer, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    tails, name_from_tail,
    testing::Values(tail_case{"one_blank_then_the_name", " PIC.LBM", "PIC.LBM"},
                    tail_case{"second_blank_kept", "  PIC.LBM", " PIC.LBM"},
                    tail_case{"blanks_behind_kept", " PIC.LBM  ", "PIC.LBM  "},
                    tail_case{"two_words_one_name", " A.LBM B.LBM", "A.LBM B.LBM"},
                    tail_case{"first_character_dropped", "XPIC.LBM", "PIC.LBM"},
                    tail_case{"case_unchanged", " Pic.Lbm", "Pic.Lbm"},
                    tail_case{"no_switches", " /x", "/x"},
                    tail_case{"empty_name_opened_too", " ", ""}),
    [](const testing::TestParamInfo<tail_case>& p) { return std::string(p.param.label); });

TEST(driver, empty_tail_touches_nothing_and_ends_with_0)
{
    reset_fake_platform();
    set_command_tail("");
    run_viewer_on_fake();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"palette loading 00", "terminate 0"}));
    EXPECT_EQ(fake.mode, 0x03);
    EXPECT_TRUE(fake.frame == std::vector<uint8_t>(0x10000, 0xAA));
    EXPECT_TRUE(fake.dac == std::vector<uint8_t>(768, 0xAA));
}

TEST(driver, name_of_80_characters_fills_the_buffer)
{
    reset_fake_platform();
    const std::string name(80, 'N');
    set_command_tail(" " + name);
    run_viewer_on_fake();
    EXPECT_EQ(calls_starting_with("open"), std::vector<std::string>{"open " + name + " 02"});
    EXPECT_EQ(name_buffer[80], 0);
}

TEST(driver, longer_name_sets_the_mode_and_opens_nothing)
{
    reset_fake_platform();
    set_command_tail(" " + std::string(81, 'N'));
    run_viewer_on_fake();
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"set mode 13", "palette loading 00", "terminate 0"}));
    EXPECT_EQ(name_buffer[80], 0) << "nothing past the 80 characters";
}

TEST(driver, failed_load_leaves_the_cleared_frame)
{
    reset_fake_platform();
    set_command_tail(" MISSING.LBM");
    run_viewer_on_fake();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"set mode 13", "open MISSING.LBM 02",
                                                    "palette loading 00", "terminate 0"}));
    EXPECT_TRUE(fake.frame == std::vector<uint8_t>(0x10000, 0)) << "the whole window as the mode set cleared it";
    EXPECT_TRUE(fake.dac == std::vector<uint8_t>(768, 0xAA)) << "the DAC untouched";
}

TEST(driver, picture_run_sets_the_mode_before_loading_and_shows_it)
{
    reset_fake_platform();
    // BMHD, a CMAP whose first colour is (252, 128, 4), and a body of one repeat run.
    std::vector<uint8_t> colours(768, 0);
    colours[0] = 252, colours[1] = 128, colours[2] = 4;
    const std::vector<uint8_t> file =
        iff_chunks({iff_chunk("BMHD", {}), iff_chunk("CMAP", colours), iff_chunk("BODY", {0xFD, 0x01})});
    fake.files["PIC.LBM"] = file;
    set_command_tail(" PIC.LBM");
    run_viewer_on_fake();

    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "set mode 13", "open PIC.LBM 02", "move 5 2", "move 5 0",
                              "read 5 " + std::to_string(file.size()), "close 5", "set dac 0 256",
                              "frame 0 4", "palette loading 00", "terminate 0"}));
    EXPECT_EQ(fake.return_code, 0);
    EXPECT_TRUE(fake.default_palette_loading);
    // The whole DAC from the colour map, the whole window: four pixels on the cleared frame.
    std::vector<uint8_t> dac(768, 0);
    dac[0] = 63, dac[1] = 32, dac[2] = 1;
    EXPECT_TRUE(fake.dac == dac);
    std::vector<uint8_t> frame(0x10000, 0);
    std::fill(frame.begin(), frame.begin() + 4, 1);
    EXPECT_TRUE(fake.frame == frame);
}

// A platform that runs the viewer again in one process has the driver clear its storage, as a
// fresh load of the program leaves it: a shorter file after a longer one is followed by zeros.
TEST(driver, clears_its_storage_when_asked)
{
    memset(name_buffer, 'n', sizeof name_buffer);
    memset(picture_buffer, 0xFF, sizeof picture_buffer);
    clear_viewer_storage();
    EXPECT_TRUE(std::all_of(std::begin(name_buffer), std::end(name_buffer), [](char c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(picture_buffer), std::end(picture_buffer), [](uint8_t b) { return b == 0; }));
}

} // namespace
