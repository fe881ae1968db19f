// vgaview-make's run over a folder (-o DIR), run as a user runs it: the names that it gives
// and prints, what it never takes away from the folder, the mark in each file that it makes
// (read back by the viewer, ffmpeg and netpbm), and its bounds (memory, pixels, a working
// folder that stays where it is).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "make/dos_names.hpp"
#include "tests/support/oracles.hpp"
#include "tests/support/png_fixtures.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

constexpr auto time_limit = 60s;
constexpr int width = 320, height = 200;
constexpr size_t viewer_buffer = 64000;
using colour = std::array<int, 3>;
constexpr colour red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};

// A binary PPM of w x h pixels, each of colour(x, y).
bytes ppm(int w, int h, const std::function<colour(int, int)>& colour_at)
{
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    bytes file(header.begin(), header.end());
    file.reserve(file.size() + size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const colour c = colour_at(x, y);
            file.insert(file.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
        }
    return file;
}

// A small picture of one colour, which the DAC shows exactly, so that nothing is said of it.
bytes plain(colour c)
{
    return ppm(64, 40, [&](int, int) { return c; });
}

// A grey PNG of w x h pixels, packed by zlib: a large picture in a small file.
bytes grey_png(uint32_t w, uint32_t h)
{
    bytes rows;
    rows.reserve(size_t(w + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(0); // no filter
        rows.insert(rows.end(), w, 0x80);
    }
    return packed_png(w, h, rows, 0); // 8 bits of grey, no interlace
}

// The chunks of an IFF FORM, walked by their lengths: each tag with its data.
std::vector<std::pair<std::string, bytes>> chunks_of(const bytes& file)
{
    const auto u32 = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    std::vector<std::pair<std::string, bytes>> chunks;
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM") return chunks;
    const size_t end = std::min<size_t>(file.size(), 8 + u32(4));
    for (size_t at = 12; at + 8 <= end;) {
        const size_t length = u32(at + 4);
        if (at + 8 + length > end) break;
        chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4),
                            bytes(file.begin() + at + 8, file.begin() + at + 8 + length));
        at += 8 + length + length % 2;
    }
    return chunks;
}

class folder_runs : public testing::Test {
public:
    // vgaview-make on words, run from the scratch folder, as a user names files there.
    program_output make(const std::vector<std::string>& words, const environment_changes& changes = {})
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(""), VGAVIEW_MAKE};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv, changes, time_limit);
    }

    // The colour that the viewer shows in the middle of the screen for the file.
    colour shown_colour(const std::string& file)
    {
        const png_screen s = shown(file);
        if (!s.decoded()) return {-1, -1, -1};
        const uint8_t reg = s.frame[height / 2 * width + width / 2];
        return {s.palette[reg * 3], s.palette[reg * 3 + 1], s.palette[reg * 3 + 2]};
    }

    png_screen shown(const std::string& file)
    {
        return snapped_screen(VGAVIEW_SNAP, file, dir.path("shown.png"), time_limit);
    }

    // A run of vgaview-make on words, started from the scratch folder, whose picture fifo (a
    // FIFO there) is read in its turn: it has looked at its folder once it has the FIFO open,
    // and waits for the picture until given(). Its output goes to files of the scratch folder.
    class run_on_fifo {
    public:
        run_on_fifo(folder_runs& runs, const std::string& fifo, const std::vector<std::string>& words)
            : out(runs.dir.path("fifo-run.out")), err(runs.dir.path("fifo-run.err"))
        {
            EXPECT_EQ(mkfifo(runs.dir.path(fifo).c_str(), 0644), 0);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", runs.dir.path(""),
                                             VGAVIEW_MAKE};
            argv.insert(argv.end(), words.begin(), words.end());
            child = start(argv, {}, out_fd, err_fd);
            close(out_fd);
            close(err_fd);
            // A FIFO opens for writing without blocking once a reader has it open.
            const auto end = std::chrono::steady_clock::now() + time_limit;
            while ((writer = open(runs.dir.path(fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
                   errno == ENXIO && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            EXPECT_GE(writer, 0) << "the run never opened its picture";
        }
        ~run_on_fifo()
        {
            if (writer >= 0) close(writer);
            if (child > 0) wait_for(child, time_limit);
        }
        run_on_fifo(const run_on_fifo&) = delete;
        run_on_fifo& operator=(const run_on_fifo&) = delete;

        // Gives the run its picture and waits for its end.
        program_output given(const bytes& picture)
        {
            if (writer >= 0) {
                fcntl(writer, F_SETFL, 0);
                EXPECT_EQ(write(writer, picture.data(), picture.size()), ssize_t(picture.size()));
                close(writer);
                writer = -1;
            }
            program_output done;
            done.code = wait_for(child, time_limit);
            child = -1;
            done.out = read_text(out);
            done.err = read_text(err);
            return done;
        }

    private:
        std::string out, err;
        pid_t child = -1;
        int writer = -1;
    };

    void put(const std::string& name, const bytes& content) { write_file(dir.path(name), content); }
    void folder(const std::string& name) { ASSERT_EQ(mkdir(dir.path(name).c_str(), 0755), 0) << name; }

    const scratch_folder dir;
};

// --- what a folder run never takes away -------------------------------------------------

// What may hold the name that a picture's file would have: it stays as it was, and the file
// takes the next name, which the picture's line tells with the reason.
struct holder {
    const char* what;
    std::string name;                                   // its name in DOS
    std::function<void(folder_runs&, const std::string&)> put; // makes it at that path
    std::string why;                                    // what the line says of it
};

void PrintTo(const holder& h, std::ostream* out)
{
    *out << h.what;
}

class name_held : public folder_runs, public testing::WithParamInterface<holder> {};

// What is at path, to be found the same after the run: its kind, and its bytes or its link.
std::string what_is_at(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return "nothing";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        return "a link to " + std::string(target, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    }
    if (S_ISDIR(status.st_mode)) return "a folder of " + std::to_string(folder_entries(path).size());
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    const bytes content = read_file(path);
    return "a file of " + std::to_string(content.size()) + " bytes, CRC-32 " +
           std::to_string(crc32(0, content.data(), static_cast<uInt>(content.size())));
}

TEST_P(name_held, by_anything_but_a_file_made_from_the_same_picture_is_kept_and_the_next_name_taken)
{
    const holder& h = GetParam();
    folder("pics");
    folder("DOS");
    put("pics/testcard.ppm", plain(red));
    h.put(*this, dir.path("DOS/" + h.name));
    const std::string before = what_is_at(dir.path("DOS/" + h.name));

    // Run twice: the second time, the file of the first run is its own and is replaced.
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        const program_output done = make({"-o", "DOS", "pics/testcard.ppm"});
        ASSERT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(done.err, "");
        EXPECT_EQ(done.out, "pics/testcard.ppm -> TESTCA~1.LBM (" + h.why + ")\n");
        EXPECT_EQ(what_is_at(dir.path("DOS/" + h.name)), before) << h.what << " was changed";
        EXPECT_EQ(shown_colour(dir.path("DOS/TESTCA~1.LBM")), red);
        std::vector<std::string> expected = {h.name, "TESTCA~1.LBM"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder_entries(dir.path("DOS")), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    make_folder, name_held,
    testing::Values(
        // A 320 x 200 PBM of 8 planes, as vgaview-make writes, but not by it.
        holder{"the user's own picture", "TESTCARD.LBM",
               [](folder_runs&, const std::string& path) { write_file(path, fixture(SAMPLES_DIR "/testcard.lbm")); },
               "TESTCARD.LBM was not made by vgaview-make"},
        holder{"the same name in small letters, which MS-DOS takes for it", "testcard.lbm",
               [](folder_runs&, const std::string& path) { write_file(path, fixture(SAMPLES_DIR "/testcard.lbm")); },
               "testcard.lbm was not made by vgaview-make"},
        holder{"a text file", "TESTCARD.LBM",
               [](folder_runs&, const std::string& path) { write_file(path, {'n', 'o', 't', 'e', 's', '\n'}); },
               "TESTCARD.LBM was not made by vgaview-make"},
        holder{"a folder", "TESTCARD.LBM", [](folder_runs&, const std::string& path) { mkdir(path.c_str(), 0755); },
               "TESTCARD.LBM is a folder"},
        holder{"a FIFO", "TESTCARD.LBM", [](folder_runs&, const std::string& path) { mkfifo(path.c_str(), 0644); },
               "TESTCARD.LBM is not a regular file"},
        // A link to the very file that the run would make: a link is the user's, all the same.
        holder{"a link", "TESTCARD.LBM",
               [](folder_runs& runs, const std::string& path) {
                   runs.folder("elsewhere");
                   ASSERT_EQ(runs.make({"-o", "elsewhere", "pics/testcard.ppm"}).code, 0);
                   ASSERT_EQ(symlink("../elsewhere/TESTCARD.LBM", path.c_str()), 0);
               },
               "TESTCARD.LBM is a symbolic link"},
        holder{"a file made from another picture", "TESTCARD.LBM",
               [](folder_runs& runs, const std::string&) {
                   runs.folder("w");
                   runs.put("w/testcard.ppm", plain(blue));
                   ASSERT_EQ(runs.make({"-o", "DOS", "w/testcard.ppm"}).code, 0);
               },
               "TESTCARD.LBM was made from ../w/testcard.ppm"}),
    [](const testing::TestParamInfo<holder>& test) {
        std::string name = test.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(folder_runs, a_file_made_from_the_same_picture_is_updated_in_place_wherever_the_two_are_moved_together)
{
    folder("pics");
    folder("DOS");
    put("pics/a.ppm", plain(red));
    ASSERT_EQ(make({"-o", "DOS", "pics/a.ppm"}).code, 0);
    // The picture changed, named by another path to the same file: the file is replaced.
    put("pics/a.ppm", plain(blue));
    const program_output again = make({"-o", "DOS", dir.path("pics/../pics/a.ppm")});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, dir.path("pics/../pics/a.ppm") + " -> A.LBM\n");
    EXPECT_EQ(shown_colour(dir.path("DOS/A.LBM")), blue);
    EXPECT_EQ(folder_entries(dir.path("DOS")), (std::vector<std::string>{"A.LBM"}));

    // Both moved into another folder together: the mark, relative, still holds.
    folder("moved");
    ASSERT_EQ(rename(dir.path("pics").c_str(), dir.path("moved/pics").c_str()), 0);
    ASSERT_EQ(rename(dir.path("DOS").c_str(), dir.path("moved/DOS").c_str()), 0);
    put("moved/pics/a.ppm", plain(green));
    const program_output moved = make({"-o", "moved/DOS", "moved/pics/a.ppm"});
    ASSERT_EQ(moved.code, 0) << moved.err;
    EXPECT_EQ(moved.out, "moved/pics/a.ppm -> A.LBM\n");
    EXPECT_EQ(shown_colour(dir.path("moved/DOS/A.LBM")), green);
    EXPECT_EQ(folder_entries(dir.path("moved/DOS")), (std::vector<std::string>{"A.LBM"}));

    // Two pictures of one name in two folders, across runs, are two pictures.
    folder("h");
    folder("w");
    folder("d2");
    put("h/img1.ppm", plain(red));
    put("w/img1.ppm", plain(green));
    ASSERT_EQ(make({"-o", "d2", "h/img1.ppm"}).code, 0);
    const program_output other = make({"-o", "d2", "w/img1.ppm"});
    ASSERT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(other.out, "w/img1.ppm -> IMG1~1.LBM (IMG1.LBM was made from ../h/img1.ppm)\n");
    EXPECT_EQ(shown_colour(dir.path("d2/IMG1.LBM")), red);
    EXPECT_EQ(shown_colour(dir.path("d2/IMG1~1.LBM")), green);
}

TEST_F(folder_runs, a_name_that_another_run_takes_meanwhile_is_kept_and_the_next_taken)
{
    // Two runs into one folder at once, each with a picture of the name IMG1: the one that
    // finishes last must not replace the file of the other, which it did not see at its start.
    folder("h");
    folder("w");
    folder("DOS");
    put("w/img1.ppm", plain(green));
    run_on_fifo slow(*this, "h/img1.ppm", {"-o", "DOS", "h/img1.ppm"});
    const program_output quick = make({"-o", "DOS", "w/img1.ppm"});
    ASSERT_EQ(quick.code, 0) << quick.err;
    EXPECT_EQ(quick.out, "w/img1.ppm -> IMG1.LBM\n");
    const program_output done = slow.given(plain(red));
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.out, "h/img1.ppm -> IMG1~1.LBM (IMG1.LBM was made from ../w/img1.ppm)\n");
    EXPECT_EQ(shown_colour(dir.path("DOS/IMG1.LBM")), green);
    EXPECT_EQ(shown_colour(dir.path("DOS/IMG1~1.LBM")), red);
}

TEST_F(folder_runs, a_file_listed_in_another_case_and_found_by_the_name_too_is_one_file)
{
    // On a filesystem that ignores case (FAT, exFAT), the name A.LBM finds the file listed as
    // a.lbm: one file, made from the same picture, and updated in place. Here the listing is
    // taken at the start and the file renamed to A.LBM meanwhile, which the run sees so too.
    folder("h");
    folder("DOS");
    put("h/a.ppm", plain(red));
    ASSERT_EQ(make({"DOS/a.lbm", "h/a.ppm"}).code, 0);
    put("h/a.ppm", plain(blue));
    run_on_fifo run(*this, "first.ppm", {"-o", "DOS", "first.ppm", "h/a.ppm"});
    ASSERT_EQ(rename(dir.path("DOS/a.lbm").c_str(), dir.path("DOS/A.LBM").c_str()), 0);
    const program_output done = run.given(plain(green));
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.out, "first.ppm -> FIRST.LBM\nh/a.ppm -> A.LBM\n");
    EXPECT_EQ(folder_entries(dir.path("DOS")), (std::vector<std::string>{"A.LBM", "FIRST.LBM"}));
    EXPECT_EQ(shown_colour(dir.path("DOS/A.LBM")), blue);
}

// --- the mark in the file ------------------------------------------------------------------

TEST_F(folder_runs, the_lines_about_a_pictures_colours_name_the_picture_beside_its_file)
{
    folder("DOS");
    // Two colours that the DAC shows alike, at the screen's size; two that the filter blends
    // in a sprite.
    put("alike.ppm", ppm(width, height, [](int x, int) { return x < 160 ? colour{0, 0, 0} : colour{1, 1, 1}; }));
    put("sprite.ppm", ppm(100, 80, [](int x, int) { return x < 50 ? red : blue; }));
    const program_output done = make({"-o", "DOS", "alike.ppm", "sprite.ppm"});
    ASSERT_EQ(done.code, 0) << done.err;
    for (const std::string line :
         {"vgaview-make: \"DOS/ALIKE.LBM\" (of \"alike.ppm\"): 1 of the picture's colours merged with others that the "
          "DAC shows alike\n",
          "vgaview-make: \"DOS/SPRITE.LBM\" (of \"sprite.ppm\"): its 2 colours were blended, scaling it to 300 x 200 with "
          "a filter; --scale nearest or --fit none keeps its pixels\n"})
        EXPECT_NE(done.err.find(line), std::string::npos) << line << " is not in:\n" << done.err;
}

TEST_F(folder_runs, each_file_is_marked_after_its_body_within_the_viewers_buffer_and_reads_the_same_everywhere)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg", "/usr/bin/ilbmtoppm");
    // Noise that packs worst, under a long path: the mark takes its room from the body. Its
    // length is odd, so that the chunk takes a pad byte.
    const std::string deep = std::string(200, 'p') + "/" + std::string(200, 'q');
    folder(deep.substr(0, 200));
    folder(deep);
    std::mt19937 random(31);
    const std::string picture = deep + "/noise1.ppm";
    put(picture, ppm(width, height, [&](int, int) {
        return colour{int(random() % 256), int(random() % 256), int(random() % 256)};
    }));
    folder("DOS");
    const program_output done = make({"-o", "DOS", picture});
    ASSERT_EQ(done.code, 0) << done.err;
    // The line that tells what was given up names the picture beside its file.
    EXPECT_EQ(done.err.rfind("vgaview-make: \"DOS/NOISE1.LBM\" (of \"" + picture + "\") made to fit the viewer's 64000 bytes: ", 0),
              0u)
        << done.err;
    const std::string file = dir.path("DOS/NOISE1.LBM");
    const bytes made = read_file(file);
    EXPECT_LE(made.size(), viewer_buffer);

    const auto chunks = chunks_of(made);
    std::vector<std::string> tags;
    for (const auto& [tag, data] : chunks) tags.push_back(tag);
    ASSERT_EQ(tags, (std::vector<std::string>{"BMHD", "CMAP", "BODY", "ANNO"}));
    EXPECT_EQ(std::string(chunks[3].second.begin(), chunks[3].second.end()),
              "made by vgaview-make from ../" + picture);
    ASSERT_EQ(chunks[3].second.size() % 2, 1u);
    const size_t form_length = size_t(made[4]) << 24 | size_t(made[5]) << 16 | size_t(made[6]) << 8 | made[7];
    EXPECT_EQ(made.size(), 8 + form_length) << "the FORM does not end with the pad byte";
    EXPECT_EQ(made.back(), 0);

    // The viewer, ffmpeg's IFF decoder and netpbm's ilbmtoppm read the same pixels and colours.
    const png_screen s = shown(file);
    ASSERT_TRUE(s.decoded()) << s.error;
    const program_output ffmpeg = run(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, {}, time_limit);
    ASSERT_EQ(ffmpeg.code, 0) << ffmpeg.err;
    const std::string netpbm_pixels = ilbmtoppm_pixels(file, time_limit);
    ASSERT_FALSE(netpbm_pixels.empty());
    std::string viewer_pixels;
    for (const uint8_t reg : s.frame)
        for (int c = 0; c < 3; ++c) viewer_pixels += char(s.palette[reg * 3 + c]);
    EXPECT_TRUE(ffmpeg.out == viewer_pixels) << "ffmpeg reads other colours than the viewer shows";
    EXPECT_TRUE(netpbm_pixels == viewer_pixels) << "ilbmtoppm reads other colours than the viewer shows";

    // A single run marks its OUT too, with the picture as seen from OUT's folder.
    put("red.ppm", plain(red));
    ASSERT_EQ(make({"DOS/RED.LBM", "red.ppm"}).code, 0);
    const auto single = chunks_of(read_file(dir.path("DOS/RED.LBM")));
    ASSERT_EQ(single.size(), 4u);
    EXPECT_EQ(std::string(single[3].second.begin(), single[3].second.end()), "made by vgaview-make from ../red.ppm");
}

// --- names -------------------------------------------------------------------------------

TEST_F(folder_runs, each_picture_is_printed_with_its_name_in_the_folder_letters_outside_ascii_in_ascii)
{
    struct named {
        std::string picture, file;
    };
    const std::vector<named> names = {
        {"hero walk 2.ppm", "HERO_WAL.LBM"},
        {"\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9.ppm", "UNICODE.LBM"}, // ünïcödé, each letter one character
        {"u\xcc\x88" "ber.ppm", "UBER.LBM"},                                // ü as u and a combining diaeresis
        {"Stra\xc3\x9f" "e.ppm", "STRASSE.LBM"},                            // ß as SS
        {"\xc5\x92uvre \xc5\x81\xc3\xb3" "d\xc5\xba.ppm", "OEUVRE_L.LBM"},  // Œuvre Łódź
        {"\xe6\x97\xa5\xe6\x9c\xac.ppm", "__.LBM"},                         // no letters of Latin
        {"caf\xe9.ppm", "CAF_.LBM"},                                        // a byte that is not UTF-8
        {"emmxxxx0.ppm", "EMMXXX~1.LBM"},                                   // the names of drivers' devices
        {"XmsXxxx0.ppm", "XMSXXX~1.LBM"},
        {"smartaar.ppm", "SMARTA~1.LBM"},
        {"config$.ppm", "CONFIG~1.LBM"},
        {"clock$.ppm", "CLOCK$~1.LBM"},
        {"MSCD001.ppm", "MSCD00~1.LBM"},
        {"-", "STDIN.LBM"},
    };
    folder("DOS");
    std::vector<std::string> words = {"-o", "DOS"};
    std::string expected_out;
    std::vector<std::string> expected_files;
    for (const named& n : names) {
        if (n.picture != "-") put(n.picture, plain(red));
        words.push_back(n.picture);
        expected_out += n.picture + " -> " + n.file + "\n";
        expected_files.push_back(n.file);
    }
    put("stdin.ppm", plain(blue));
    // In the C locale, so that no locale's table of transliteration comes into it.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" < stdin.ppm", dir.path(""),
                                     VGAVIEW_MAKE};
    argv.insert(argv.end(), words.begin(), words.end());
    const program_output done = run(argv, {"LC_ALL=C", "LANG=C"}, time_limit);
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // The names as given, with bytes that are not UTF-8 as escapes.
    std::string expected_escaped = expected_out;
    expected_escaped.replace(expected_escaped.find("caf\xe9"), 4, "caf\\xe9");
    EXPECT_EQ(done.out, expected_escaped);
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(folder_entries(dir.path("DOS")), expected_files);
    EXPECT_EQ(shown_colour(dir.path("DOS/STDIN.LBM")), blue);
    EXPECT_EQ(shown_colour(dir.path("DOS/EMMXXX~1.LBM")), red);

    for (const char* device : {"EMMXXXX0.LBM", "xmsxxxx0", "SMARTAAR.LBM", "CONFIG$.LBM", "CLOCK$.LBM", "MSCD001"})
        EXPECT_FALSE(is_dos_name(device)) << device;
    EXPECT_TRUE(is_dos_name("EMMXXX~1.LBM"));
}

TEST_F(folder_runs, names_that_standard_output_does_not_take_fail_the_run_in_one_line)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "there is no /dev/full";
    // The line of each picture is the one record of the name that it was given.
    put("red.ppm", plain(red));
    put("blue.ppm", plain(blue));
    const program_output done =
        run({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" -o DOS red.ppm blue.ppm >/dev/full", dir.path(""),
             VGAVIEW_MAKE},
            {}, time_limit);
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-make: cannot write the names of the files to standard output: No space left on device\n");
    EXPECT_EQ(shown_colour(dir.path("DOS/RED.LBM")), red);
    EXPECT_EQ(shown_colour(dir.path("DOS/BLUE.LBM")), blue);
}

TEST_F(folder_runs, a_folder_that_is_not_there_is_made_one_level_as_mkdir_makes_it)
{
    put("red.ppm", plain(red));
    const program_output made = make({"-o", "NEW", "red.ppm"}, {});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "red.ppm -> RED.LBM\n");
    EXPECT_EQ(shown_colour(dir.path("NEW/RED.LBM")), red);
    // With the permissions that the umask leaves.
    const program_output masked =
        run({"/bin/sh", "-c", "cd \"$0\" && umask 027 && exec \"$1\" -o MASKED red.ppm", dir.path(""), VGAVIEW_MAKE},
            {}, time_limit);
    ASSERT_EQ(masked.code, 0) << masked.err;
    struct stat status = {};
    ASSERT_EQ(stat(dir.path("MASKED").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0750u);

    // Only one level, and never over a file.
    const program_output deeper = make({"-o", "no/such", "red.ppm"});
    EXPECT_EQ(deeper.code, 1);
    EXPECT_EQ(deeper.err, "vgaview-make: cannot make the folder \"no/such\": No such file or directory\n");
    EXPECT_EQ(access(dir.path("no").c_str(), F_OK), -1);
    const program_output over_file = make({"-o", "red.ppm", "red.ppm"});
    EXPECT_EQ(over_file.code, 1);
    EXPECT_EQ(over_file.err, "vgaview-make: cannot write to \"red.ppm\": Not a directory\n");
    EXPECT_EQ(read_file(dir.path("red.ppm")), plain(red));
}

// --- bounds --------------------------------------------------------------------------------

TEST_F(folder_runs, out_of_memory_is_one_line_for_the_picture_and_the_others_go_on)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer takes more address space than the limit leaves";
#endif
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // A 4000 x 3000 photograph's worth of pixels, 36 MB: its steps take more than the 200 MB
    // of address space that the limit leaves.
    put("big.ppm", ppm(4000, 3000, [](int x, int y) { return colour{x % 256, y % 256, (x + y) % 256}; }));
    put("red.ppm", plain(red));
    put("blue.ppm", plain(blue));
    folder("DOS");
    const std::vector<std::string> limited = {"/usr/bin/prlimit", "--as=200000000", VGAVIEW_MAKE};

    std::vector<std::string> single = limited;
    single.insert(single.end(), {dir.path("OUT.LBM"), dir.path("big.ppm")});
    const program_output alone = run(single, {}, time_limit);
    EXPECT_EQ(alone.code, 1);
    EXPECT_EQ(alone.err, "vgaview-make: cannot convert \"" + dir.path("big.ppm") + "\": Cannot allocate memory\n");
    EXPECT_EQ(access(dir.path("OUT.LBM").c_str(), F_OK), -1);

    std::vector<std::string> in_folder = limited;
    in_folder.insert(in_folder.end(), {"-o", dir.path("DOS"), dir.path("big.ppm"), dir.path("red.ppm"),
                                       dir.path("big.ppm"), dir.path("blue.ppm")});
    const program_output many = run(in_folder, {}, time_limit);
    EXPECT_EQ(many.code, 1);
    const std::string line = "vgaview-make: cannot convert \"" + dir.path("big.ppm") + "\": Cannot allocate memory\n";
    EXPECT_EQ(many.err, line + line);
    EXPECT_EQ(many.out, dir.path("red.ppm") + " -> RED.LBM\n" + dir.path("blue.ppm") + " -> BLUE.LBM\n");
    EXPECT_EQ(shown_colour(dir.path("DOS/RED.LBM")), red);
    EXPECT_EQ(shown_colour(dir.path("DOS/BLUE.LBM")), blue);
}

TEST_F(folder_runs, the_bound_on_pixels_counts_the_pictures_own_and_names_its_own_size)
{
    // 6320 x 6320 is 39,942,400 pixels, within the 40,000,000; a decoder's rows are wider.
    put("within.png", grey_png(6320, 6320));
    const program_output within = make({"WITHIN.LBM", "within.png"});
    EXPECT_EQ(within.code, 0) << within.err;
    const int grey = png_level(0x80 >> 2);
    EXPECT_EQ(shown_colour(dir.path("WITHIN.LBM")), (colour{grey, grey, grey}));
    // 6330 x 6330 is 40,068,900, refused by its own size.
    put("over.png", grey_png(6330, 6330));
    const program_output over = make({"OVER.LBM", "over.png"});
    EXPECT_EQ(over.code, 1);
    EXPECT_EQ(over.err, "vgaview-make: cannot read \"over.png\": the picture is 6330 x 6330 pixels, more than the "
                        "40000000 that are read\n");
}

TEST_F(folder_runs, the_working_folder_stays_where_it_is_while_pictures_are_read_beside_the_check)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    // Relative names, read on other threads while the viewer checks each file. A way back to
    // the working folder that fails (injected) must not leave the later names looked for in DOS.
    const std::vector<colour> colours = {red, green, blue, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<std::string> words = {"/usr/bin/strace", "-f", "-qq", "-o", "calls.txt", "-e", "trace=chdir,fchdir",
                                      "-e", "inject=fchdir:error=EACCES:when=2", VGAVIEW_MAKE, "-o", "DOS"};
    folder("DOS");
    for (size_t i = 0; i < colours.size(); ++i) {
        put("p" + std::to_string(i) + ".ppm", plain(colours[i]));
        words.push_back("p" + std::to_string(i) + ".ppm");
    }
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path("")};
    argv.insert(argv.end(), words.begin(), words.end());
    // Where it is built with AddressSanitizer, its leak check cannot run under ptrace.
    const char* sanitizer_options = getenv("ASAN_OPTIONS");
    const program_output done = run(
        argv, {"ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0"},
        time_limit);
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(shown_colour(dir.path("DOS/P" + std::to_string(i) + ".LBM")), colours[i]) << i;
    EXPECT_EQ(read_text(dir.path("calls.txt")), "") << "the working folder was changed";
}

} // namespace
