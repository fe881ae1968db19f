// VGAVIEW.EXE run in DOSBox, case by case, against vgaview-snap run on the same cases: the
// screens that the two leave must agree byte for byte, frame and palette.
//
// One DOSBox session runs every case from a batch file. After each run VGASTATE.COM writes
// the VGA as MS-DOS left it: the frame at A000h, the DAC, the mode and the BIOS's VGA flags.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted/hosted.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t frame_bytes = 64000;
constexpr size_t dac_bytes = 768;
constexpr uint8_t text_mode = 0x03;
constexpr uint8_t graphics_mode = 0x13;
// VGA flags (0040:0089), bit 3: default palette loading during mode set is off.
constexpr uint8_t palette_loading_off_bit = 0x08;

// What a run leaves: the text screen as it was (no tail); a cleared mode 13h frame with the
// palette of the mode set (no file loaded, or no colour map found); a cleared frame with the
// picture's palette (colour map found, body not); the picture with its palette.
enum class screen { text_unchanged, cleared, colour_map_only, picture };

struct dos_case {
    const char* name;
    // The hosted command line's words; its tail is a blank, the words joined by blanks.
    std::vector<std::string> words;
    // The tail that VGAVIEW.EXE gets in DOSBox, where it is not the hosted one (see below).
    std::optional<std::string> dos_tail;
    screen expected;
};

std::string repeated(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Paths made long with "./" steps; DOS wants 8.3 names, and the resolved path stays short.
const std::string name_of_79 = repeated("./", 29) + "PICTURES/TESTCARD.LBM";
const std::string name_of_80 = repeated("./", 30) + "PICTURE/TESTCARD.LBM";
const std::string name_of_81 = repeated("./", 30) + "PICTURES/TESTCARD.LBM";

// Where the two tails differ:
// - the hosted tail always starts with a blank, so a first character that is not one exists
//   on MS-DOS alone; dropped unexamined, it leaves the same name as the hosted run;
// - DOSBox's DOS drops the blanks from a path, so a name with blanks inside or behind it
//   opens the file named without them, which POSIX would not; the hosted run opens that
//   file by its plain name;
// - DOSBox's DOS opens no path of 80 characters or more: the name of 80 reaches the open,
//   which fails as the empty name fails on the hosted side.
// The case with the unchanged text screen must come first, while the session's screen is
// still the text mode that it starts in.
const std::vector<dos_case> cases = {
    {"empty_tail", {}, std::nullopt, screen::text_unchanged},
    {"one_blank", {""}, std::nullopt, screen::cleared},
    {"name", {"TESTCARD.LBM"}, std::nullopt, screen::picture},
    {"two_blanks_before_name", {"", "TESTCARD.LBM"}, std::nullopt, screen::cleared},
    {"first_character_not_blank", {"TESTCARD.LBM"}, "XTESTCARD.LBM", screen::picture},
    {"trailing_blanks", {"TESTCARD.LBM"}, " TESTCARD.LBM  ", screen::picture},
    {"blank_inside_name", {"TESTCARD.LBM"}, " TEST CARD.LBM", screen::picture},
    {"name_of_79", {name_of_79}, std::nullopt, screen::picture},
    {"name_of_80", {""}, " " + name_of_80, screen::cleared},
    {"name_of_81", {name_of_81}, std::nullopt, screen::cleared},
    {"missing_file", {"MISSING.LBM"}, std::nullopt, screen::cleared},
    {"file_of_64000_bytes", {"FULL.LBM"}, std::nullopt, screen::picture},
    {"file_of_64001_bytes", {"BIG.LBM"}, std::nullopt, screen::cleared},
    {"read_only_file", {"READONLY.LBM"}, std::nullopt, screen::cleared},
    {"jungle", {"JUNGLE.LBM"}, std::nullopt, screen::picture},
    {"badguy", {"BADGUY.LBM"}, std::nullopt, screen::picture},
    {"jungle_pbm", {"JUNGLEP.LBM"}, std::nullopt, screen::picture},
    {"badguy_pbm", {"BADGUYP.LBM"}, std::nullopt, screen::picture},
    // Its colour map of 96 bytes is followed by the body, whose tag the conversion of 768
    // bytes changes: the palette is set, the body not found.
    {"lifepowerup", {"LIFEPOWR.ILB"}, std::nullopt, screen::colour_map_only},
    {"surfacetest_without_colour_map", {"SURFACE.LBM"}, std::nullopt, screen::cleared},
};

// The shared pictures under 8.3 names, for DOS; the hosted side opens the same files.
const std::vector<std::pair<const char*, const char*>> pictures = {
    {"jungle.lbm", "JUNGLE.LBM"},         {"badguy.lbm", "BADGUY.LBM"},
    {"jungle-pbm.lbm", "JUNGLEP.LBM"},    {"badguy-pbm.lbm", "BADGUYP.LBM"},
    {"lifepowerup.00.ilbm", "LIFEPOWR.ILB"}, {"surfacetest.lbm", "SURFACE.LBM"},
};

std::string hosted_tail(const dos_case& c)
{
    std::vector<const char*> words;
    for (const std::string& w : c.words) words.push_back(w.c_str());
    return words.empty() ? "" : " " + command_line_name(static_cast<int>(words.size()), words.data());
}

std::string dos_tail(const dos_case& c)
{
    return c.dos_tail.value_or(hosted_tail(c));
}

// A shell line passes a tail unchanged only when it is empty, or starts with a blank and
// ends with none (DOSBox's shell trims the line's end and puts a blank before the rest).
bool shell_can_pass(const std::string& tail)
{
    return tail.empty() || (tail.front() == ' ' && tail.back() != ' ');
}

std::string case_file(size_t index, const char* suffix)
{
    return std::to_string(index) + suffix;
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string shell_quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The screen that VGASTATE.COM dumped, in the terms of vgaview-snap's PNG: the frame's
// register numbers and the DAC as 8-bit components.
struct screen_state {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> palette;
};

screen_state dos_screen(const std::vector<uint8_t>& dump)
{
    screen_state s;
    s.frame.assign(dump.begin(), dump.begin() + frame_bytes);
    s.palette = png_palette(bytes(dump.begin() + frame_bytes, dump.begin() + frame_bytes + dac_bytes));
    return s;
}

// Equal, or where and how often the two differ.
::testing::AssertionResult same_bytes(const std::vector<uint8_t>& dos, const std::vector<uint8_t>& hosted)
{
    if (dos.size() != hosted.size())
        return ::testing::AssertionFailure() << dos.size() << " bytes against " << hosted.size();
    size_t first = dos.size(), count = 0;
    for (size_t i = 0; i < dos.size(); ++i) {
        if (dos[i] == hosted[i]) continue;
        if (count++ == 0) first = i;
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " bytes differ, the first at " << first << ": "
                                         << int(dos[first]) << " against " << int(hosted[first]);
}

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class dosbox_session : public ::testing::TestWithParam<size_t> {
public:
    // Lays out drive C:, writes the batch file, runs DOSBox once and vgaview-snap per case.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/vgaview-dosbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        lay_out_drive();
        write_batch_file();

        // Run as root, DOSBox could write the read-only file: run both sides as nobody.
        std::string as_user;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr) << "no user nobody to run DOSBox as";
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
            ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            as_user = "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" +
                      std::to_string(nobody->pw_gid) + " --clear-groups ";
        }

        const auto start = std::chrono::steady_clock::now();
        const int status = run("cd " + shell_quoted(dir) + " && " + as_user + "env HOME=" + shell_quoted(dir) +
                               " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 " DOSBOX
                               " -conf dosbox.conf >dosbox.log 2>&1");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "DOSBox ran " << cases.size() << " cases in " << took.count() << " s\n";
        ASSERT_EQ(status, 0) << "DOSBox failed or timed out; see " << dir << "/dosbox.log";

        for (size_t i = 0; i < cases.size(); ++i) {
            std::string command = "cd " + shell_quoted(dir) + " && " + as_user + "./vgaview-snap " +
                                  shell_quoted("OUT/" + case_file(i, ".PNG"));
            for (const std::string& w : cases[i].words) command += " " + shell_quoted(w);
            ASSERT_EQ(run(command), 0) << command;
        }
    }

    static void TearDownTestSuite()
    {
        const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->Passed()) fs::remove_all(dir);
        else std::cout << "The session's files are in " << dir << "\n";
    }

protected:
    static inline std::string dir;

    static fs::path at(const std::string& name) { return fs::path(dir) / name; }

    static void lay_out_drive()
    {
        fs::copy_file(VGAVIEW_EXE, at("VGAVIEW.EXE"));
        fs::copy_file(VGASTATE_COM, at("VGASTATE.COM"));
        fs::copy_file(EXECTAIL_COM, at("EXECTAIL.COM"));
        fs::copy_file(VGAVIEW_SNAP, at("vgaview-snap"));
        // The viewer opens for writing too: the copies of the read-only originals must allow it.
        for (const auto& [shared, dos] : pictures) {
            fs::copy_file(fs::path(PICTURES_DIR) / shared, at(dos));
            fs::permissions(at(dos), fs::perms::owner_write, fs::perm_options::add);
        }

        const std::vector<uint8_t> testcard = read_file(fs::path(SAMPLES_DIR) / "testcard.lbm");
        ASSERT_LT(testcard.size(), frame_bytes);
        write_file(at("TESTCARD.LBM"), testcard);
        for (const char* sub : {"PICTURE", "PICTURES"}) {
            fs::create_directory(at(sub));
            write_file(at(sub) / "TESTCARD.LBM", testcard);
        }
        // The test card padded with zeros, which the viewer reads past the file anyway:
        // exactly picture_buffer's size, and one byte more.
        std::vector<uint8_t> padded = testcard;
        padded.resize(frame_bytes);
        write_file(at("FULL.LBM"), padded);
        padded.push_back(0);
        write_file(at("BIG.LBM"), padded);
        write_file(at("READONLY.LBM"), testcard);
        fs::permissions(at("READONLY.LBM"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        fs::create_directory(at("OUT"));
        fs::create_directory(at("TAILS"));
        write_text(at("dosbox.conf"), "[sdl]\noutput=surface\n"
                                      "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
                                      "[cpu]\ncore=auto\ncycles=max\n"
                                      "[mixer]\nnosound=true\n"
                                      "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                                      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                                      "[midi]\nmpu401=none\n[joystick]\njoysticktype=none\n"
                                      "[serial]\nserial1=disabled\nserial2=disabled\n"
                                      "[dos]\nkeyboardlayout=none\n"
                                      "[autoexec]\nmount c " + dir + "\nc:\ncall RUN.BAT\nexit\n");
    }

    // Per case: default palette loading off first where the run must switch it on again and
    // the outcome does not hang on it (the DAC is untouched, or all of it set from the file); a dump before for the text screen, which must stay
    // as it was; the run; the dump after.
    static void write_batch_file()
    {
        std::ostringstream batch;
        batch << "@echo off\r\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            const dos_case& c = cases[i];
            const std::string tail = dos_tail(c);
            if (c.expected != screen::cleared) batch << "VGASTATE.COM -\r\n";
            if (c.expected == screen::text_unchanged) batch << "VGASTATE.COM OUT\\" << case_file(i, "B.BIN") << "\r\n";
            if (shell_can_pass(tail)) {
                batch << "VGAVIEW.EXE" << tail << "\r\n";
            } else {
                write_text(at("TAILS") / case_file(i, ".TXT"), tail);
                batch << "EXECTAIL.COM TAILS\\" << case_file(i, ".TXT") << "\r\n";
            }
            batch << "VGASTATE.COM OUT\\" << case_file(i, ".BIN") << "\r\n";
        }
        write_text(at("RUN.BAT"), batch.str());
    }
};

TEST_P(dosbox_session, screens_agree)
{
    const size_t i = GetParam();
    const dos_case& c = cases[i];
    const std::vector<uint8_t> dump = read_file(at("OUT") / case_file(i, ".BIN"));
    ASSERT_EQ(dump.size(), frame_bytes + dac_bytes + 2) << "VGASTATE.COM wrote no state";
    const uint8_t mode = dump[frame_bytes + dac_bytes];
    const uint8_t flags = dump[frame_bytes + dac_bytes + 1];
    EXPECT_EQ(flags & palette_loading_off_bit, 0) << "default palette loading is off";

    const fs::path png = at("OUT") / case_file(i, ".PNG");
    if (c.expected == screen::text_unchanged) {
        EXPECT_EQ(mode, text_mode);
        EXPECT_FALSE(fs::exists(png)) << "the hosted run left graphics mode";
        std::vector<uint8_t> before = read_file(at("OUT") / case_file(i, "B.BIN"));
        ASSERT_EQ(before.size(), dump.size());
        EXPECT_NE(before.back() & palette_loading_off_bit, 0) << "loading was not off before the run";
        before.back() = dump.back();
        EXPECT_TRUE(same_bytes(dump, before)) << "the screen changed";
        return;
    }

    EXPECT_EQ(mode, graphics_mode);
    const screen_state dos = dos_screen(dump);
    const bool blank = std::all_of(dos.frame.begin(), dos.frame.end(), [](uint8_t b) { return b == 0; });
    EXPECT_EQ(blank, c.expected != screen::picture);

    const png_screen hosted = read_png(png);
    ASSERT_TRUE(hosted.decoded()) << png << ": " << hosted.error;
    EXPECT_TRUE(same_bytes(dos.frame, hosted.frame)) << "frame";
    EXPECT_TRUE(same_bytes(dos.palette, hosted.palette)) << "palette";
}

INSTANTIATE_TEST_SUITE_P(cases, dosbox_session, ::testing::Range<size_t>(0, cases.size()),
                         [](const ::testing::TestParamInfo<size_t>& p) { return cases[p.param].name; });

} // namespace
