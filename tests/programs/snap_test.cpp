// vgaview-snap as a tool in a folder of files: what it refuses to write over, what a failed
// or a cut write leaves, where it writes, its options, and readers other than the tests' own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

const std::string testcard = SAMPLES_DIR "/testcard.lbm";

class snap_tool : public testing::Test {
protected:
    std::string picture(const std::string& name)
    {
        const std::string path = dir.path(name);
        write_file(path, fixture(testcard));
        return path;
    }

    // The names in the folder, to see that nothing was left behind.
    std::vector<std::string> folder_contents() const
    {
        const program_output listed = run({"/bin/ls", "-A", dir.path("")});
        std::vector<std::string> names;
        for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1)
            names.push_back(listed.out.substr(at, end - at));
        return names;
    }

    const scratch_folder dir;
};

int lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A PNG of 8-bit samples as libspng writes it, its pixels all 0: a photograph, say, that is
// not one of vgaview-snap's screens unless it is 320 x 200 from a palette.
bytes png_of(uint32_t width, uint32_t height, uint8_t colour_type)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {width, height, 8, colour_type, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    spng_plte plte = {};
    plte.n_entries = 256;
    if (colour_type == SPNG_COLOR_TYPE_INDEXED) spng_set_plte(ctx, &plte);
    const size_t channels = colour_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 1;
    bytes pixels(width * height * channels, 0);
    int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (!png) throw std::runtime_error(std::string("libspng: ") + spng_strerror(error));
    bytes file(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size);
    free(png);
    return file;
}

TEST_F(snap_tool, never_writes_over_its_own_picture_or_a_file_that_it_did_not_write)
{
    const std::string same = picture("same.lbm");
    const bytes original = fixture(testcard);
    ASSERT_EQ(symlink("same.lbm", dir.path("symbolic.lbm").c_str()), 0);
    ASSERT_EQ(link(same.c_str(), dir.path("hard.lbm").c_str()), 0);
    const std::string notes = dir.path("notes.txt");
    write_file(notes, {'k', 'e', 'e', 'p', '\n'});
    // PNGs that it did not write: a photograph, as in vgaview-snap *.png; a screen's size in
    // true colour.
    const std::string photo = dir.path("holiday.png"), true_colour = dir.path("true-colour.png");
    write_file(photo, png_of(640, 480, SPNG_COLOR_TYPE_INDEXED));
    write_file(true_colour, png_of(320, 200, SPNG_COLOR_TYPE_TRUECOLOR));

    struct refused {
        const char* what;
        std::string output;
        std::string expected_reason;
    };
    for (const refused& r : {refused{"the picture itself", same, "input file itself"},
                             refused{"a symbolic link to it", dir.path("symbolic.lbm"), "input file itself"},
                             refused{"a hard link to it", dir.path("hard.lbm"), "input file itself"},
                             refused{"another picture, as in vgaview-snap *.lbm", picture("other.lbm"), "not a screen"},
                             refused{"a text", notes, "not a screen"},
                             refused{"a photograph", photo, "not a screen"},
                             refused{"a PNG in true colour", true_colour, "not a screen"}}) {
        SCOPED_TRACE(r.what);
        const bytes before = read_file(r.output);
        const program_output done = run({VGAVIEW_SNAP, r.output, same});
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(lines(done.err), 1) << done.err;
        EXPECT_NE(done.err.find(r.expected_reason), std::string::npos) << done.err;
        if (r.expected_reason == "not a screen") {
            EXPECT_NE(done.err.find("remove it first or choose another name"), std::string::npos) << done.err;
        }
        EXPECT_EQ(read_file(r.output), before);
    }
    EXPECT_EQ(read_file(same), original);

    // The message is one line whatever the name holds.
    const std::string odd_name = dir.path("notes\n\x1b[2J.txt");
    write_file(odd_name, {'k'});
    const program_output odd = run({VGAVIEW_SNAP, odd_name, same});
    EXPECT_EQ(lines(odd.err), 1) << odd.err;
    EXPECT_NE(odd.err.find("notes\\n\\x1b[2J.txt"), std::string::npos) << odd.err;
}

TEST_F(snap_tool, replaces_an_earlier_png_or_an_empty_file_keeping_its_permissions_and_links)
{
    const std::string earlier = dir.path("earlier.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, earlier, picture("first.lbm")}).code, 0);
    chmod(earlier.c_str(), 0640);
    ASSERT_EQ(symlink("earlier.png", dir.path("link.png").c_str()), 0);
    const std::string empty = dir.path("empty.png");
    write_file(empty, {});

    for (const std::string& output : {earlier, dir.path("link.png"), empty}) {
        SCOPED_TRACE(output);
        const program_output done = run({VGAVIEW_SNAP, output, testcard});
        EXPECT_EQ(done.code, 0) << done.err;
        const png_screen s = read_png(output);
        EXPECT_TRUE(s.decoded()) << s.error;
    }
    struct stat link_stat = {}, kept = {};
    ASSERT_EQ(lstat(dir.path("link.png").c_str(), &link_stat), 0);
    EXPECT_TRUE(S_ISLNK(link_stat.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(stat(earlier.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
    EXPECT_EQ(folder_contents(), (std::vector<std::string>{"earlier.png", "empty.png", "first.lbm", "link.png"}))
        << "no temporary file is left";
}

TEST_F(snap_tool, a_new_file_gets_the_permissions_that_the_umask_gives)
{
    const std::string png = dir.path("new.png");
    const program_output done = run({"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$1\" \"$2\"", VGAVIEW_SNAP, png, testcard});
    ASSERT_EQ(done.code, 0) << done.err;
    struct stat s = {};
    ASSERT_EQ(stat(png.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
}

TEST_F(snap_tool, a_write_cut_by_a_size_limit_leaves_the_old_file_or_nothing_and_says_why)
{
    const std::string earlier = dir.path("earlier.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, earlier, picture("first.lbm")}).code, 0);
    const bytes old_png = read_file(earlier);
    // A limit of one 512-byte block: less than any screenshot.
    const auto limited = [](const std::string& output) {
        return run({"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$1\" \"$2\"", VGAVIEW_SNAP, output, testcard});
    };

    for (const std::string& output : {earlier, dir.path("new.png")}) {
        SCOPED_TRACE(output);
        const program_output done = limited(output);
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(lines(done.err), 1) << done.err;
        EXPECT_NE(done.err.find("File too large"), std::string::npos) << done.err;
    }
    EXPECT_EQ(read_file(earlier), old_png);
    EXPECT_NE(access(dir.path("new.png").c_str(), F_OK), 0);
    EXPECT_EQ(folder_contents(), (std::vector<std::string>{"earlier.png", "first.lbm"}));
}

TEST_F(snap_tool, a_device_is_written_in_place_and_kept_when_the_write_fails)
{
    // A node like /dev/full: every write fails with ENOSPC.
    const std::string full = dir.path("myfull");
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    const program_output done = run({VGAVIEW_SNAP, full, testcard});
    EXPECT_EQ(done.code, 1);
    EXPECT_NE(done.err.find("No space left on device"), std::string::npos) << done.err;
    struct stat s = {};
    ASSERT_EQ(lstat(full.c_str(), &s), 0) << "the device node was removed";
    EXPECT_TRUE(S_ISCHR(s.st_mode));
}

TEST_F(snap_tool, a_fifo_is_written_in_place)
{
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bytes received;
    std::thread reader([&] { received = read_file(fifo); });
    const program_output done = run({VGAVIEW_SNAP, fifo, testcard});
    reader.join();
    EXPECT_EQ(done.code, 0) << done.err;
    const std::string copy = dir.path("copy.png");
    write_file(copy, received);
    EXPECT_TRUE(read_png(copy).decoded());
    struct stat s = {};
    ASSERT_EQ(lstat(fifo.c_str(), &s), 0);
    EXPECT_TRUE(S_ISFIFO(s.st_mode));
}

TEST_F(snap_tool, a_descriptor_is_written_at_its_offset_and_a_dangling_link_through)
{
    // The shell's own output file: what it writes after the screen follows the screen.
    const std::string out = dir.path("out");
    const program_output shell = run(
        {"/bin/sh", "-c", "{ \"$0\" /dev/stdout \"$1\"; echo trailer; } > \"$2\"", VGAVIEW_SNAP, testcard, out});
    ASSERT_EQ(shell.code, 0) << shell.err;
    bytes expected;
    ASSERT_EQ(run({VGAVIEW_SNAP, dir.path("alone.png"), testcard}).code, 0);
    expected = read_file(dir.path("alone.png"));
    for (const char c : std::string("trailer\n")) expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(read_file(out), expected);

    // A link to a file that is not there yet makes that file, and stays a link.
    ASSERT_EQ(symlink("made.png", dir.path("link.png").c_str()), 0);
    const program_output linked = run({VGAVIEW_SNAP, dir.path("link.png"), testcard});
    ASSERT_EQ(linked.code, 0) << linked.err;
    struct stat s = {};
    ASSERT_EQ(lstat(dir.path("link.png").c_str(), &s), 0);
    EXPECT_TRUE(S_ISLNK(s.st_mode)) << "the link was replaced by a file";
    EXPECT_TRUE(read_png(dir.path("made.png")).decoded());
}

TEST_F(snap_tool, a_signal_in_the_middle_of_the_write_leaves_the_old_file_and_nothing_else)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string earlier = dir.path("earlier.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, earlier, picture("first.lbm")}).code, 0);
    const bytes old_png = read_file(earlier);
    // strace sends the signal as the new file is first given its mode: it is there, unwritten.
    for (const char* signal_name : {"SIGKILL", "SIGQUIT", "SIGUSR1", "SIGALRM", "SIGPIPE", "SIGXCPU", "SIGINT",
                                    "SIGTERM", "SIGHUP"}) {
        SCOPED_TRACE(signal_name);
        const program_output done = run({"/bin/sh", "-c",
                                         "ulimit -c 0; exec /usr/bin/strace -qq -o /dev/null -e trace=fchmod "
                                         "-e inject=fchmod:signal=$0:when=1 \"$1\" \"$2\" \"$3\"",
                                         signal_name, VGAVIEW_SNAP, earlier, testcard});
        EXPECT_NE(done.code, 0) << "the signal did not end it";
        EXPECT_EQ(read_file(earlier), old_png);
        EXPECT_EQ(folder_contents(), (std::vector<std::string>{"earlier.png", "first.lbm"}));
    }
}

// --help, --version and wrong options: command_line_test.cpp, for every tool.
TEST_F(snap_tool, options_come_before_the_png_and_double_dash_ends_them)
{
    // A wrong option writes nothing.
    EXPECT_EQ(run({VGAVIEW_SNAP, "--colour", dir.path("x.png"), testcard}).code, 2);
    EXPECT_NE(access(dir.path("x.png").c_str(), F_OK), 0);

    // After "--" and after the PNG's name, words that look like options are names.
    const std::string dashed = dir.path("--help.png");
    EXPECT_EQ(run({VGAVIEW_SNAP, "--", dashed, testcard}).code, 0);
    EXPECT_TRUE(read_png(dashed).decoded());
    const program_output as_name = run({VGAVIEW_SNAP, dir.path("s.png"), "--version"});
    EXPECT_EQ(as_name.code, 0);
    EXPECT_EQ(as_name.out, "");
    EXPECT_EQ(read_png(dir.path("s.png")).frame, bytes(64000, 0)) << "--version was the picture's name, not found";
}

// The screen as RGB, through its palette.
bytes rgb_of(const png_screen& s)
{
    bytes rgb;
    for (uint8_t p : s.frame) rgb.insert(rgb.end(), s.palette.begin() + 3 * p, s.palette.begin() + 3 * p + 3);
    return rgb;
}

TEST_F(snap_tool, libpng_and_ffmpeg_read_the_png_as_the_screen_it_is)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/convert", "/usr/bin/ffmpeg");
    const std::string png = dir.path("testcard.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, png, testcard}).code, 0);
    const png_screen s = read_png(png);
    ASSERT_TRUE(s.decoded()) << s.error;
    EXPECT_EQ(s.ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_EQ(s.ihdr.bit_depth, 8);

    // ImageMagick reads PNG through libpng.
    const std::string magick = dir.path("magick.rgb"), ffmpeg = dir.path("ffmpeg.rgb");
    ASSERT_EQ(run({"/usr/bin/convert", png, "-depth", "8", "rgb:" + magick}).code, 0);
    ASSERT_EQ(run({"/usr/bin/ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", ffmpeg}).code, 0);
    EXPECT_EQ(read_file(magick), rgb_of(s));
    EXPECT_EQ(read_file(ffmpeg), rgb_of(s));
}

} // namespace
