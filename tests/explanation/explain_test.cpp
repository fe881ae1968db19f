// vgaview-explain on the files that leave the screen black, or show less than a picture:
// every line that it prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "tests/support/iff_fixtures.hpp"
#include "tests/support/program_runs.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A whole frame of register 1 in 500 runs: 1,000 packed bytes.
bytes full_frame()
{
    bytes packed;
    for (int i = 0; i < 500; ++i) packed.insert(packed.end(), {0x81, 1});
    return packed;
}

const std::string black_screen = "screen: black: the cleared mode 13h frame in the default palette";

class explain : public testing::Test {
protected:
    // vgaview-explain's lines for the words; it must succeed and say nothing on stderr.
    std::vector<std::string> lines(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_EXPLAIN};
        argv.insert(argv.end(), words.begin(), words.end());
        const program_output done = run(argv);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        return lines_of(done.out);
    }

    // The lines of a file with the content, up to its close.
    std::vector<std::string> loaded(const std::string& path, size_t size)
    {
        return {"name: \"" + path + "\"", "open: opened for reading and writing",
                "size: " + std::to_string(size) + " bytes",
                "read: " + std::to_string(size) + " bytes asked, " + std::to_string(size) + " delivered",
                "close: closed"};
    }

    std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    scratch_folder folder;
};

TEST_F(explain, a_picture_shown_is_told_step_by_step)
{
    const std::string path = folder.path("pic.lbm");
    const bytes file = picture_file(test_colour_map(), full_frame(), 1000);
    write_file(path, file);
    EXPECT_EQ(lines({path}), joined(loaded(path, file.size()),
                                    {"BMHD: at position 12",
                                     "CMAP: at position 40; the colour map at 48 to 815 converted, 256 DAC registers set",
                                     "BODY: at position 816", "count: 1000 packed bytes from position 824",
                                     "pixels: 64000 written; the frame was full", "screen: the picture"}));
}

TEST_F(explain, loads_that_fail_say_where_and_why)
{
    const std::string missing = folder.path("missing.lbm");
    EXPECT_EQ(lines({missing}), (std::vector<std::string>{"name: \"" + missing + "\"",
                                                          std::string("open: for reading and writing: failed: ") +
                                                              strerror(ENOENT),
                                                          black_screen}));

    const std::string sub = folder.path("sub");
    mkdir(sub.c_str(), 0755);
    EXPECT_EQ(lines({sub}), (std::vector<std::string>{"name: \"" + sub + "\"",
                                                      std::string("open: for reading and writing: failed: ") +
                                                          strerror(EISDIR),
                                                      black_screen}));

    // One byte over the buffer: measured, then nothing more.
    const std::string big = folder.path("big.lbm");
    bytes file = picture_file(test_colour_map(), full_frame(), 1000);
    file.resize(64001);
    write_file(big, file);
    EXPECT_EQ(lines({big}),
              (std::vector<std::string>{"name: \"" + big + "\"", "open: opened for reading and writing",
                                        "size: 64001 bytes: larger than the 64000 bytes that the viewer holds, so "
                                        "nothing was read",
                                        "close: not called: the load failed, and the program's end closes the file",
                                        black_screen}));
    file.resize(64000);
    write_file(big, file);
    EXPECT_EQ(lines({big}).at(2), "size: 64000 bytes") << "64,000 bytes fit";

    // 4 GiB, sparse: an MS-DOS position has 32 bits, so the size cannot be taken.
    const std::string huge = folder.path("huge.lbm");
    write_file(huge, {});
    ASSERT_EQ(truncate(huge.c_str(), 4LL << 30), 0);
    EXPECT_EQ(lines({huge}).at(2),
              "size: the move to the end: failed: the file is 4 GiB or larger, beyond what an MS-DOS file position "
              "holds");
}

TEST_F(explain, a_file_that_may_not_be_written_is_not_opened)
{
    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string path = folder.path("read-only.lbm");
    write_file(path, picture_file(test_colour_map(), full_frame(), 1000));
    chmod(path.c_str(), 0444);
    const program_output done = run_unprivileged({VGAVIEW_EXPLAIN, path});
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(lines_of(done.out), (std::vector<std::string>{"name: \"" + path + "\"",
                                                            std::string("open: for reading and writing: failed: ") +
                                                                strerror(EACCES),
                                                            black_screen}));
}

TEST_F(explain, the_tail_without_a_name_or_with_a_long_one)
{
    EXPECT_EQ(lines({}), (std::vector<std::string>{"name: none: the command tail is empty",
                                                  "screen: as it was: the viewer did not set mode 13h"}));

    const std::string long_name(81, 'n');
    EXPECT_EQ(lines({long_name}),
              (std::vector<std::string>{"name: \"" + long_name + "\": longer than 80 bytes, so the viewer opened nothing",
                                        black_screen}));
    // Two words are one name of 81 characters.
    EXPECT_EQ(lines({std::string(40, 'n'), std::string(40, 'n')}).at(0),
              "name: \"" + std::string(40, 'n') + " " + std::string(40, 'n') +
                  "\": longer than 80 bytes, so the viewer opened nothing");
    // 80 fit, and the open is tried.
    EXPECT_EQ(lines({std::string(80, 'n')}).at(1), std::string("open: for reading and writing: failed: ") + strerror(ENOENT));
    // The limit is in bytes: 47 letters of two bytes in UTF-8 are 94.
    std::string two_byte_letters;
    for (int i = 0; i < 47; ++i) two_byte_letters += "\u00e9";
    EXPECT_EQ(lines({two_byte_letters}).at(0),
              "name: \"" + two_byte_letters + "\": longer than 80 bytes, so the viewer opened nothing");
}

TEST_F(explain, every_line_is_its_own_whatever_the_name_holds)
{
    // A name that would print a line of its own, and one that would drive the terminal.
    const std::vector<std::string> told = lines({"nothing.lbm\"\nscreen: the picture\x1b[2J\\\xff"});
    EXPECT_EQ(told, (std::vector<std::string>{
                        "name: \"nothing.lbm\\\"\\nscreen: the picture\\x1b[2J\\\\\\xff\"",
                        std::string("open: for reading and writing: failed: ") + strerror(ENOENT), black_screen}));

    // Characters that reorder or hide what follows them: a right-to-left override shows
    // "gpj.lbm" reversed; an isolate, a mark, a zero-width space, a word joiner, a byte-order
    // mark. Letters of other scripts and a hyphen stay as they are.
    const struct {
        const char *name, *told;
    } hidden[] = {
        {"a\u202Egpj.lbm", "a\\u202egpj.lbm"},     {"a\u202Ab\u202Cc", "a\\u202ab\\u202cc"},
        {"a\u2066b\u2069c", "a\\u2066b\\u2069c"}, {"\u061C\u200F\u200E", "\\u061c\\u200f\\u200e"},
        {"a\u200Bb\u2060c", "a\\u200bb\\u2060c"}, {"\uFEFFa\u2064", "\\ufeffa\\u2064"},
        {"caf\u00E9 \u05D0\u2010", "caf\u00E9 \u05D0\u2010"},
    };
    for (const auto& c : hidden)
        EXPECT_EQ(lines({c.name}).at(0), std::string("name: \"") + c.told + "\"") << c.told;

    // An MS-DOS command tail ends at a carriage return: a name holding one opens nothing,
    // not the file named by its first part.
    const std::string path = folder.path("pic.lbm");
    write_file(path, picture_file(test_colour_map(), full_frame(), 1000));
    EXPECT_EQ(lines({path + "\rjunk"}),
              (std::vector<std::string>{"name: \"" + path +
                                            "\\rjunk\": holds a carriage return, which ends an MS-DOS command tail, so "
                                            "the viewer opened nothing",
                                        black_screen}));
}

TEST_F(explain, a_missing_tag_stops_the_viewer)
{
    const bytes file = picture_file(test_colour_map(), full_frame(), 1000);
    struct tag_case {
        const char* tag;
        std::vector<std::string> after_load;
    };
    const std::vector<tag_case> cases = {
        {"BMHD", {"BMHD: missing, so the viewer stops here", black_screen}},
        {"CMAP", {"BMHD: at position 12", "CMAP: missing, so the viewer stops here", black_screen}},
        {"BODY",
         {"BMHD: at position 12",
          "CMAP: at position 40; the colour map at 48 to 815 converted, 256 DAC registers set",
          "BODY: missing, so the viewer stops here",
          // Register 0 of the map is (0, 255, 0), in the DAC's 6 bits (0, 63, 0).
          "screen: the cleared frame: every pixel is register 0, which the colour map set to (0, 63, 0) of 63"}},
    };
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.tag);
        bytes changed = file;
        const auto at = std::search(changed.begin(), changed.end(), c.tag, c.tag + 4);
        *at = 'x';  // "xMHD" and so on: no longer the tag
        const std::string path = folder.path(std::string("no-") + c.tag + ".lbm");
        write_file(path, changed);
        EXPECT_EQ(lines({path}), joined(loaded(path, changed.size()), c.after_load));
    }
}

TEST_F(explain, a_short_colour_map_hides_the_body_that_follows_it)
{
    // 32 colours: the BODY tag at 40 + 8 + 96 = 144 lies among the 768 converted bytes.
    const std::string path = folder.path("short-map.lbm");
    const bytes file = picture_file(test_colour_map(32), full_frame(), 1000);
    write_file(path, file);
    const std::string cmap = "CMAP: at position 40; the colour map at 48 to 815 converted, 256 DAC registers set";
    const std::string hidden =
        "the \"BODY\" at position 144 lay among the converted colour map bytes (48 to 815) and was hidden by the "
        "conversion";
    EXPECT_EQ(lines({path}),
              joined(loaded(path, file.size()),
                     {"BMHD: at position 12", cmap, "BODY: missing, so the viewer stops here; " + hidden,
                      "screen: the cleared frame: every pixel is register 0, which the colour map set to (0, 63, 0) of "
                      "63"}));

    // A second BODY past the colour map is the one found.
    bytes second = file;
    second.resize(1000, 0);
    second = iff_chunks({second, iff_chunk("BODY", {0xFF, 7})});
    write_file(path, second);
    EXPECT_EQ(lines({path}), joined(loaded(path, second.size()),
                                    {"BMHD: at position 12", cmap, "BODY: at position 1000; " + hidden,
                                     "count: 2 packed bytes from position 1008", "pixels: 2 written; the count ran out",
                                     "screen: the picture's first 2 pixels, register 0 below"}));

    // A colour map that the file ends in: its missing bytes read as zero.
    bytes cut = picture_file(test_colour_map(), {}, 0);
    cut.resize(40 + 8 + 300);
    write_file(path, cut);
    EXPECT_EQ(lines({path}).at(6), "CMAP: at position 40; the colour map at 48 to 815 converted, 256 DAC registers "
                                   "set; its bytes from 348 on lie past the end of the file and read as zero");
}

TEST_F(explain, what_ended_the_unpacking)
{
    struct body_case {
        const char* what;
        bytes packed;
        uint32_t length;
        std::vector<std::string> told;
    };
    const std::vector<body_case> cases = {
        {"the count runs out inside a run: 256 pixels, then 3 of a literal run of 5",
         {0xC1, 1, 0x81, 1, 0xC1, 1, 0x04, 2, 2, 2},
         10,
         {"count: 10 packed bytes from position 824", "pixels: 259 written; the count ran out",
          "screen: the picture's first 259 pixels, register 0 below"}},
        {"a count of 0",
         {},
         0,
         {"count: 0 packed bytes from position 824", "pixels: 0 written; the count ran out",
          "screen: the cleared frame: every pixel is register 0, which the colour map set to (0, 63, 0) of 63"}},
        {"only the low half of the length counts: 00 01 00 04",
         {0xC1, 1, 0xC1, 1},
         0x10004,
         {"count: 4 packed bytes from position 824", "pixels: 128 written; the count ran out",
          "screen: the picture's first 128 pixels, register 0 below"}},
        {"a count past the file: its zero bytes are literal runs of one pixel",
         {0xFF, 1},
         12,
         {"count: 12 packed bytes from position 824; 10 of them lie past the end of the file and read as zero",
          "pixels: 7 written; the count ran out", "screen: the picture's first 7 pixels, register 0 below"}},
        {"the frame fills before the count runs out", full_frame(), 5000,
         {"count: 5000 packed bytes from position 824; 4000 of them lie past the end of the file and read as zero",
          "pixels: 64000 written; the frame was full", "screen: the picture"}},
    };
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.path("body.lbm");
        const bytes file = picture_file(test_colour_map(), c.packed, c.length);
        write_file(path, file);
        const std::vector<std::string> told = lines({path});
        ASSERT_EQ(told.size(), 8 + c.told.size());
        EXPECT_EQ(std::vector<std::string>(told.begin() + 8, told.end()), c.told);
    }

    // A file that fills the buffer, its count of 65,535 reaching past it: the zeros after
    // the body's two bytes give one pixel for every two.
    const std::string path = folder.path("to-the-end.lbm");
    bytes file = picture_file(test_colour_map(), {0xFF, 1}, 0xFFFF);
    file.resize(64000);
    write_file(path, file);
    const std::vector<std::string> told = lines({path});
    ASSERT_EQ(told.size(), 11u);
    EXPECT_EQ(told[8], "count: 65535 packed bytes from position 824; 2359 lie past the end of the buffer, at 64000, "
                       "and are not read");
    EXPECT_EQ(told[9], "pixels: " + std::to_string(2 + (64000 - 826) / 2) +
                           " written; the end of the buffer, at 64000, came before the count ran out");
}

TEST_F(explain, the_ends_of_the_buffer_are_told_as_they_are)
{
    // Each file fills the buffer's 64,000 bytes, its last chunk where the buffer ends.
    struct end_case {
        const char* what;
        bool colour_map;  // one after the header, the tail of the file then the last chunk
        bytes tail;       // the file's last bytes
        std::vector<std::string> told;  // the lines from the chunks on
    };
    const bytes header = bmhd_chunk();
    const bytes map = iff_chunk("CMAP", bytes(768, 0x80));
    const std::string map_told = "CMAP: at position 28; the colour map at 36 to 803 converted, 256 DAC registers set";
    const std::vector<end_case> cases = {
        {"a colour map whose tag ends the buffer",
         false,
         {'C', 'M', 'A', 'P'},
         {"BMHD: at position 0",
          "CMAP: at position 63996; the colour map, from 64004, lies past the end of the buffer and nothing of it was "
          "converted, 256 DAC registers set; its bytes from 64004 on lie past the end of the file and read as zero",
          "BODY: missing, so the viewer stops here"}},
        {"a body tag in the last four bytes: its length reads as zero",
         true,
         {'B', 'O', 'D', 'Y'},
         {"BMHD: at position 0", map_told, "BODY: at position 63996", "count: 0 packed bytes from position 64004",
          "pixels: 0 written; the count ran out"}},
        {"a body whose data start at the buffer's end",
         true,
         {'B', 'O', 'D', 'Y', 0, 0, 0xFF, 0xFF},
         {"BMHD: at position 0", map_told, "BODY: at position 63992",
          "count: 65535 packed bytes from position 64000; 65535 lie past the end of the buffer, at 64000, and are not "
          "read",
          "pixels: 0 written; the end of the buffer, at 64000, came before the count ran out"}},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes file = header;
        file.reserve(64000);
        if (c.colour_map) file.insert(file.end(), map.begin(), map.end());
        file.resize(64000 - c.tail.size(), 0);
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        ASSERT_EQ(file.size(), 64000u);
        const std::string path = folder.path("end.lbm");
        write_file(path, file);
        const std::vector<std::string> told = lines({path});
        ASSERT_GT(told.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(told.begin() + 5, told.end() - 1), c.told);
    }
}

TEST_F(explain, a_picture_that_the_viewer_cannot_show_as_it_is_is_named_so)
{
    const std::string scrambled = "vgaview-make makes a file that shows it; as it is, the screen looks scrambled";
    const std::vector<std::string> jungle = lines({PICTURES_DIR "/jungle.lbm"});
    ASSERT_GE(jungle.size(), 2u);
    EXPECT_EQ(jungle.end()[-2],
              "form: \"ILBM\", a planar picture: the viewer shows its bit-planes as bytes; " + scrambled);
    EXPECT_EQ(jungle.back(), "screen: the file's bytes as pixels, not its picture");

    // Its body hidden by its short colour map, nothing is shown, yet the file is no screen.
    const std::vector<std::string> life = lines({PICTURES_DIR "/lifepowerup.00.ilbm"});
    ASSERT_GE(life.size(), 3u);
    const std::string would = "vgaview-make makes a file that shows it; as it is, its pixels would look scrambled";
    EXPECT_EQ(std::vector<std::string>(life.end() - 3, life.end() - 1),
              (std::vector<std::string>{
                  "form: \"ILBM\", a planar picture: the viewer shows its bit-planes as bytes; " + would,
                  "width and height: the header says 16 x 16, not 320 x 200, so its rows are not the screen's; " +
                      would}));

    // A PBM whose header says 640 x 480, no compression and a mask, in 4 planes.
    bytes file = picture_file(test_colour_map(), full_frame(), 1000);
    const bytes header = {2, 128, 1, 224, 0, 0, 0, 0, 4, 1, 0};
    std::copy(header.begin(), header.end(), file.begin() + 20);
    const std::string path = folder.path("odd.lbm");
    write_file(path, file);
    const std::vector<std::string> odd = lines({path});
    ASSERT_GE(odd.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(odd.end() - 5, odd.end()),
              (std::vector<std::string>{
                  "width and height: the header says 640 x 480, not 320 x 200, so its rows are not the screen's; " +
                      scrambled,
                  "compression: the header says 0, but the viewer unpacks every body as ByteRun1, which is 1; " +
                      scrambled,
                  "mask: the header says the body holds a mask plane, which the viewer shows as pixels too; " + scrambled,
                  "planes: the header says 4, fewer than the 8 of a byte a pixel; " + scrambled,
                  "screen: the file's bytes as pixels, not its picture"}));

    // A PBM of the screen's width and a PAL Amiga's 256 rows shows its first 200 rows as they
    // are: told, but not as scrambled.
    bytes tall = picture_file(test_colour_map(), full_frame(), 1000);
    tall[22] = 1;
    tall[23] = 0;
    write_file(path, tall);
    const std::vector<std::string> pal = lines({path});
    ASSERT_GE(pal.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(pal.end() - 2, pal.end()),
              (std::vector<std::string>{"height: the header says 256 rows, not 200: the screen shows its first 200",
                                        "screen: the picture"}));

    // A chunky PBM of the screen's own shape gets none of these lines.
    const std::vector<std::string> pbm = lines({PICTURES_DIR "/jungle-pbm.lbm"});
    EXPECT_EQ(pbm.end()[-2], "pixels: 64000 written; the frame was full");
}

TEST_F(explain, a_picture_of_another_kind_is_named_and_vgaview_make_pointed_to)
{
    // Each kind by the bytes that its files start with; the large ones are not read by the
    // viewer at all, yet named.
    struct kind {
        const char* name;
        bytes start;
        size_t size;
    };
    const auto text = [](std::string_view s) { return bytes(s.begin(), s.end()); };
    const std::vector<kind> kinds = {
        {"a PNG picture", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, 5000},
        {"a JPEG picture", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, 200000},
        {"a GIF picture", text("GIF89a"), 3000},
        {"a BMP picture", {'B', 'M', 0x36, 0xFA, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0, 40, 0, 0, 0}, 64054},
        {"a TIFF picture", text(std::string_view("II*\0", 4)), 90000},
        {"a WebP picture", text(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), 2000},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        bytes file = k.start;
        file.resize(k.size, 0x55);
        const std::string path = folder.path("picture");
        write_file(path, file);
        const std::vector<std::string> told = lines({path});
        ASSERT_GE(told.size(), 2u);
        EXPECT_EQ(told.end()[-2], std::string("kind: ") + k.name +
                                      ", not an IFF picture that the viewer reads; vgaview-make makes it into a file "
                                      "that the viewer shows");
    }
    // A text is no picture, and gets no such line.
    write_file(folder.path("notes.txt"), text("BMHD, CMAP and BODY are the chunks\n"));
    for (const std::string& line : lines({folder.path("notes.txt")})) EXPECT_NE(line.rfind("kind:", 0), 0u) << line;
}

// --help, --version and wrong options: command_line_test.cpp, for every tool.
TEST_F(explain, options_come_first_and_double_dash_ends_them)
{
    EXPECT_EQ(lines({"--", "--help"}).at(0), "name: \"--help\"");
    EXPECT_EQ(lines({"--", "-x.lbm"}).at(0), "name: \"-x.lbm\"");
    EXPECT_EQ(lines({"x.lbm", "--help"}).at(0), "name: \"x.lbm --help\"") << "words after the first are the name's";
    EXPECT_EQ(lines({"x.lbm", "-x"}).at(0), "name: \"x.lbm -x\"");
}

TEST_F(explain, output_that_cannot_be_written_is_a_failure)
{
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int err_fd = mkstemp(err_path);
    const std::optional<int> code = wait_for(start({VGAVIEW_EXPLAIN, "x.lbm"}, {}, full, err_fd), 10s);
    close(full);
    close(err_fd);
    const std::string err = read_text(err_path);
    unlink(err_path);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, std::nullopt);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace
