// The hosted platform's services: the command tail from argv, the files over POSIX, the VGA.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_tail.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"
#include "vga/vga.hpp"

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

    memory_vga.mode = text_mode_03h;
    run_viewer(0, nullptr);
    EXPECT_EQ(dos_prefix_byte(0x80), 0);
    EXPECT_EQ(memory_vga.mode, text_mode_03h) << "no words: the display is untouched";

    const std::string long_word(200, 'x');
    const char* long_words[] = {long_word.c_str()};
    run_viewer(1, long_words);
    EXPECT_EQ(prefix_tail(), " " + std::string(125, 'x') + "\r") << "126 characters, as MS-DOS keeps";
}

// The tail that the hosted platform and the page both give the viewer for a name (the page's
// names are a file's, UTF-8 on Linux).
TEST(command_tail, is_formed_from_a_name_as_ms_dos_forms_it)
{
    // The prefix's bytes from 80h: the tail's length, its characters, its carriage return.
    const auto tail_of = [](const std::string& tail) { return char(tail.size()) + tail + '\r'; };
    const struct {
        const char* what;
        std::optional<std::string> name;
        std::string expected;
    } cases[] = {
        {"a plain name", "jungle.lbm", tail_of(" jungle.lbm")},
        {"an empty name is the blank alone", "", tail_of(" ")},
        {"no name is no tail", std::nullopt, tail_of("")},
        {"a name of 125 characters fills the tail", std::string(125, 'x'), tail_of(" " + std::string(125, 'x'))},
        {"a longer name is cut at 126", std::string(200, 'y'), tail_of(" " + std::string(125, 'y'))},
        {"UTF-8 bytes pass unchanged", "gr\xc3\xbcn.lbm", tail_of(" gr\xc3\xbcn.lbm")},
        {"a carriage return makes a tail of blanks", "a\rb.lbm", tail_of(std::string(126, ' '))},
    };
    for (const auto& c : cases) {
        uint8_t prefix[program_prefix_size];
        memset(prefix, 0xAA, sizeof prefix);
        form_command_tail(prefix, c.name);
        const std::string formed(reinterpret_cast<const char*>(prefix) + 0x80, c.expected.size());
        EXPECT_EQ(formed, c.expected) << c.what;
        EXPECT_TRUE(std::all_of(prefix, prefix + 0x80, [](uint8_t b) { return b == 0; })) << c.what << ": cleared before";
        EXPECT_TRUE(std::all_of(prefix + 0x80 + c.expected.size(), std::end(prefix), [](uint8_t b) { return b == 0; }))
            << c.what << ": cleared after";
    }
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
}

TEST_F(files, a_file_that_may_be_read_but_not_written_is_refused_for_lack_of_permission)
{
    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string read_only = make("read-only", "x");
    const std::string writable = make("writable", "x");
    chmod(read_only.c_str(), 0444);
    chmod(writable.c_str(), 0666);
    // The open's errno, 0 when it opened; 200 when the file cannot even be read.
    const auto open_errno = [](const std::string& path) {
        return [path] {
            if (access(path.c_str(), R_OK) != 0) return 200;
            uint16_t handle;
            return dos_open_file(path.c_str(), open_read_write, handle) ? 0 : errno;
        };
    };
    const std::string codes = "(0 opened, 200 unreadable, " + std::to_string(could_not_drop_root) +
                              " root not dropped, else the errno)";
    EXPECT_EQ(in_unprivileged_child(open_errno(writable)), 0) << "a file that the same user may write " << codes;
    EXPECT_EQ(in_unprivileged_child(open_errno(read_only)), EACCES) << codes;
}

TEST_F(files, the_termination_closes_what_a_failed_load_left_open)
{
    // A file larger than the buffer is opened, measured, and left open by the failed load.
    // Each run's open takes the lowest free descriptor, the same one when the run before it
    // closed its own.
    class open_log final : public service_observer {
    public:
        void opened(const char*, uint8_t, bool ok, int) override { ok_opens += ok; }
        void moved(uint16_t handle, uint8_t, bool, int, uint32_t) override { handles.push_back(handle); }
        int ok_opens = 0;
        std::vector<int> handles;
    } log;
    const std::string path = make("large", std::string(64001, 'x'));
    const int next_descriptor = open("/dev/null", O_RDONLY);
    ASSERT_GE(next_descriptor, 0);
    close(next_descriptor);
    const char* words[] = {path.c_str()};
    service_watcher = &log;
    for (int run = 0; run < 3; ++run) run_viewer(1, words);
    service_watcher = nullptr;
    EXPECT_EQ(log.ok_opens, 3);
    EXPECT_EQ(log.handles, std::vector<int>(3, next_descriptor));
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

// Each failed service tells the observer its own reason, never one that an earlier call left
// in errno (EEXIST here, which none of them can give).
TEST_F(files, every_failure_tells_its_own_reason)
{
    class reasons final : public service_observer {
    public:
        void opened(const char*, uint8_t, bool ok, int error) override { told.push_back(ok ? 0 : error); }
        void moved(uint16_t, uint8_t, bool ok, int error, uint32_t) override { told.push_back(ok ? 0 : error); }
        std::vector<int> told;
    };
    const std::string path = make("f", "0123456789");
    uint16_t handle = 0, high = 0, low = 0;
    ASSERT_TRUE(dos_open_file(path.c_str(), open_read_write, handle));
    reasons log;
    service_watcher = &log;
    errno = EEXIST;
    EXPECT_FALSE(dos_open_file(path.c_str(), 3, handle)) << "an access code that MS-DOS does not know";
    errno = EEXIST;
    EXPECT_FALSE(dos_move_file_pointer(handle, 3, high, low)) << "an origin that MS-DOS does not know";
    service_watcher = nullptr;
    dos_close_file(handle);
    EXPECT_EQ(log.told, (std::vector<int>{EINVAL, EINVAL}));
}

// A descriptor beyond the 16 bits of a handle, as strace makes the open give one: as many files
// open as the handles allow, told by vgaview-explain, which runs the same services.
TEST_F(files, a_descriptor_beyond_a_handle_is_too_many_open_files)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string path = make("f", "0123456789");
    const program_output told = run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", path, "-e",
                                     "inject=openat:retval=70000", VGAVIEW_EXPLAIN, path});
    EXPECT_NE(told.out.find("open: for reading and writing: failed: Too many open files\n"), std::string::npos)
        << told.out;
}

TEST(vga, mode_13h_clears_the_frame_and_loads_the_default_palette_while_loading_is_on)
{
    const bytes expected = default_dac();
    ASSERT_EQ(expected.size(), 768u);

    memory_vga = vga_state();
    memset(memory_vga.frame, 0x55, sizeof memory_vga.frame);
    bios_set_video_mode(mode_13h);
    EXPECT_EQ(memory_vga.mode, mode_13h);
    EXPECT_EQ(std::vector<uint8_t>(memory_vga.frame, memory_vga.frame + vga_window_size),
              std::vector<uint8_t>(vga_window_size, 0));
    EXPECT_EQ(std::vector<uint8_t>(memory_vga.dac, memory_vga.dac + 768), expected);

    memory_vga.default_palette_loading = false;
    memset(memory_vga.dac, 7, sizeof memory_vga.dac);
    bios_set_video_mode(mode_13h);
    EXPECT_EQ(memory_vga.dac[0], 7) << "loading off keeps the DAC";
    bios_default_palette_loading(default_palette_loading_on);
    EXPECT_TRUE(memory_vga.default_palette_loading);
}

TEST(vga, dac_keeps_six_bits_and_frame_writes_stay_in_the_window)
{
    memory_vga = vga_state();
    const uint8_t table[6] = {0xFF, 0x40, 0x3F, 1, 2, 3};
    bios_set_dac_block(255, 2, table);
    bytes dac(768, 0);
    dac[765] = 63, dac[767] = 63;
    EXPECT_EQ(bytes(memory_vga.dac, memory_vga.dac + 768), dac) << "register 255 only: there is no 256";

    for (const bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "fill" : "copy");
        memory_vga = vga_state();
        const uint8_t source[5] = {9, 9, 9, 9, 9};
        if (fill) vga_frame_fill(0xFFFE, 9, 5);
        else vga_frame_copy(0xFFFE, source, 5);
        bytes frame(vga_window_size, 0);
        frame[0xFFFE] = frame[0xFFFF] = 9;
        EXPECT_EQ(bytes(memory_vga.frame, memory_vga.frame + vga_window_size), frame) << "cut at the window's end";
    }
}

// Blocks of up to 16 bytes are written as two stores that overlap: every count from 0 to 17,
// at the first offsets of the window and the last ones that hold the block, writes exactly
// the bytes asked, in order, and none beside them.
TEST(vga, frame_writes_of_every_small_count_write_exactly_their_bytes)
{
    bytes background(vga_window_size);
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<uint8_t>(i * 29 + 7);
    for (uint16_t count = 0; count <= 17; ++count) {
        // Offsets from the window's start, and those whose block ends 0 to 8 bytes before the
        // window's end. The source holds exactly count bytes, so that a sanitized build sees a
        // read beside it.
        bytes source(count);
        for (uint16_t i = 0; i < count; ++i) source[i] = static_cast<uint8_t>(0xC0 + i);
        std::vector<uint32_t> offsets = {0, 1, 2, 3, 5, 7, 8};
        for (const uint32_t gap : {0u, 1u, 2u, 3u, 7u, 8u})
            if (vga_window_size - gap - count < vga_window_size) offsets.push_back(vga_window_size - gap - count);
        for (const uint32_t offset : offsets) {
            for (const bool fill : {true, false}) {
                SCOPED_TRACE(std::string(fill ? "fill" : "copy") + " of " + std::to_string(count) + " at " +
                             std::to_string(offset));
                memcpy(memory_vga.frame, background.data(), background.size());
                bytes expected = background;
                if (fill) {
                    vga_frame_fill(static_cast<uint16_t>(offset), 0x5A, count);
                    std::fill_n(expected.begin() + offset, count, 0x5A);
                } else {
                    vga_frame_copy(static_cast<uint16_t>(offset), source.data(), count);
                    std::copy(source.begin(), source.end(), expected.begin() + offset);
                }
                ASSERT_TRUE(bytes(memory_vga.frame, memory_vga.frame + vga_window_size) == expected);
            }
        }
    }
}

} // namespace
