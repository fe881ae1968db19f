// The hosted platform's services: the command tail from argv, the files over POSIX, the VGA.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "tests/program_runs.hpp"
#include "tests/screens.hpp"

namespace {

std::string prefix_tail()
{
    std::string tail;
    for (uint8_t i = 0; i < dos_prefix_byte(0x80) + 1; ++i) tail += static_cast<char>(dos_prefix_byte(0x81 + i));
    return tail;
}

TEST(command_tail, is_a_blank_then_the_words_joined_by_blanks_then_a_carriage_return)
{
    const char* words[] = {"/nonexistent/a", "b  c", ""};
    run_viewer(3, words);
    EXPECT_EQ(prefix_tail(), " /nonexistent/a b  c \r");
    EXPECT_EQ(dos_prefix_byte(0x80), 21);

    hosted_vga.mode = text_mode_03h;
    run_viewer(0, nullptr);
    EXPECT_EQ(dos_prefix_byte(0x80), 0);
    EXPECT_EQ(hosted_vga.mode, text_mode_03h) << "no words: the display is untouched";

    const std::string long_word(200, 'x');
    const char* long_words[] = {long_word.c_str()};
    run_viewer(1, long_words);
    EXPECT_EQ(prefix_tail(), " " + std::string(125, 'x') + "\r") << "126 characters, as MS-DOS keeps";
}

// A scratch folder of the test's own.
class files : public testing::Test {
protected:
    std::string make(const std::string& name, const std::string& content)
    {
        const std::string path = folder.path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const scratch_folder folder;
};

TEST_F(files, open_for_reading_and_writing_measure_read_close)
{
    const std::string path = make("f", "0123456789");
    uint16_t handle, high = 9, low = 9, delivered;
    ASSERT_TRUE(dos_open_file(path.c_str(), open_read_write, handle));
    ASSERT_TRUE(dos_move_file_pointer(handle, seek_from_end, high, low));
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 10);
    ASSERT_TRUE(dos_move_file_pointer(handle, seek_from_start, high, low));
    uint8_t bytes[16] = {};
    ASSERT_TRUE(dos_read_file(handle, bytes, 4, delivered));
    EXPECT_EQ(delivered, 4);
    ASSERT_TRUE(dos_read_file(handle, bytes + 4, 16, delivered));
    EXPECT_EQ(delivered, 6) << "the end of the file cuts a read short";
    EXPECT_EQ(std::string(bytes, bytes + 10), "0123456789");
    EXPECT_TRUE(dos_close_file(handle));
    EXPECT_FALSE(dos_close_file(handle));
}

TEST_F(files, what_cannot_be_opened_for_writing_fails)
{
    uint16_t handle;
    EXPECT_FALSE(dos_open_file(folder.path("missing").c_str(), open_read_write, handle));
    EXPECT_FALSE(dos_open_file(folder.path(".").c_str(), open_read_write, handle)) << "a directory";

    // Root may write anything, so the read-only case runs as nobody in a child (the scratch
    // folder lets every user in).
    const std::string path = make("read-only", "x");
    chmod(path.c_str(), 0444);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(dos_open_file(path.c_str(), open_read_write, handle) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a file that may be read but not written did open";
}

TEST_F(files, the_termination_closes_what_a_failed_load_left_open)
{
    // A file larger than the buffer is opened, measured, and left open by the failed load.
    const std::string path = make("large", std::string(64001, 'x'));
    const int next_descriptor = dup(0);
    close(next_descriptor);
    const char* words[] = {path.c_str()};
    for (int run = 0; run < 3; ++run) run_viewer(1, words);
    EXPECT_EQ(fcntl(next_descriptor, F_GETFD), -1) << "descriptor " << next_descriptor << " is still open";
}

TEST_F(files, sizes_beyond_32_bits_fail)
{
    const std::string path = make("sparse", "");
    for (const off_t size : {off_t{0xFFFFFFFF}, off_t{0x100000000}}) {
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        uint16_t handle, high = 0, low = 0;
        ASSERT_TRUE(dos_open_file(path.c_str(), open_read_write, handle));
        EXPECT_EQ(dos_move_file_pointer(handle, seek_from_end, high, low), size == 0xFFFFFFFF) << size;
        if (size == 0xFFFFFFFF) {
            EXPECT_EQ(uint32_t(high) << 16 | low, 0xFFFFFFFFu);
        }
        dos_close_file(handle);
    }
}

TEST(vga, mode_13h_clears_the_frame_and_loads_the_default_palette_while_loading_is_on)
{
    const bytes expected = default_dac();
    ASSERT_EQ(expected.size(), 768u);

    hosted_vga = hosted_vga_state();
    memset(hosted_vga.frame, 0x55, sizeof hosted_vga.frame);
    bios_set_video_mode(mode_13h);
    EXPECT_EQ(bios_get_video_mode(), mode_13h);
    EXPECT_EQ(std::vector<uint8_t>(hosted_vga.frame, hosted_vga.frame + vga_window_size),
              std::vector<uint8_t>(vga_window_size, 0));
    EXPECT_EQ(std::vector<uint8_t>(hosted_vga.dac, hosted_vga.dac + 768), expected);

    hosted_vga.default_palette_loading = false;
    memset(hosted_vga.dac, 7, sizeof hosted_vga.dac);
    bios_set_video_mode(mode_13h);
    EXPECT_EQ(hosted_vga.dac[0], 7) << "loading off keeps the DAC";
    bios_default_palette_loading(default_palette_loading_on);
    EXPECT_TRUE(hosted_vga.default_palette_loading);
}

TEST(vga, dac_keeps_six_bits_and_frame_writes_stay_in_the_window)
{
    hosted_vga = hosted_vga_state();
    const uint8_t table[6] = {0xFF, 0x40, 0x3F, 1, 2, 3};
    bios_set_dac_block(255, 2, table);
    EXPECT_EQ(std::vector<uint8_t>(hosted_vga.dac + 765, hosted_vga.dac + 768), (std::vector<uint8_t>{63, 0, 63}));

    vga_frame_fill(0xFFFE, 9, 5);
    EXPECT_EQ(hosted_vga.frame[0xFFFF], 9);
    EXPECT_EQ(hosted_vga.frame[0], 0);
    vga_frame_copy(10, table, 3);
    EXPECT_EQ(std::vector<uint8_t>(hosted_vga.frame + 9, hosted_vga.frame + 14), (std::vector<uint8_t>{0, 0xFF, 0x40, 0x3F, 0}));
}

} // namespace
