// The built vgaview-snap on odd files of a real file system: for each, the screen that the
// viewer leaves, a run bounded in time, and the file as it was (content and modification time).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "tests/support/iff_fixtures.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"
#include "vga/vga.hpp"

namespace {

constexpr auto time_limit = 10s;
constexpr uint64_t beyond_32_bits = uint64_t{1} << 32;

// The test picture: colour i is (i, 255 - i, 4i); 128 pixels of 9, then 1, 2, 3.
const bytes packed = {0x81, 9, 0x02, 1, 2, 3};

bytes picture()
{
    return picture_file(test_colour_map(), packed, static_cast<uint32_t>(packed.size()));
}

bytes padded_picture(size_t size)
{
    bytes file = picture();
    file.resize(size, 0x55);
    return file;
}

// The screen as a PNG shows it: 64,000 register numbers, 256 colours of 8 bits.
struct screen {
    bytes frame, palette;
    bool operator==(const screen&) const = default;
};

screen picture_screen()
{
    screen s{bytes(64000, 0), {}};
    std::fill(s.frame.begin(), s.frame.begin() + 128, 9);
    s.frame[128] = 1, s.frame[129] = 2, s.frame[130] = 3;
    for (uint8_t c : test_colour_map()) s.palette.push_back(png_level(c >> 2));
    return s;
}

// The cleared frame, with the palette read off a VGA BIOS after a mode 13h set.
screen cleared_screen()
{
    return {bytes(64000, 0), png_palette(default_dac())};
}

// The screen in vgaview-snap's PNG, or nothing where there is none.
std::optional<screen> shown_in(const std::string& png)
{
    const png_screen image = read_png(png);
    if (!image.decoded()) return std::nullopt;
    return screen{image.frame, image.palette};
}

// What a run may not change of a file: its modification time, its size and allocated blocks,
// and its bytes (the first MiB: a sparse file of more than 4 GiB is not read whole; a write
// anywhere in it would change its blocks or its time).
struct file_state {
    bool exists;
    timespec modified;
    off_t size;
    blkcnt_t blocks;
    std::string head;
    bool operator==(const file_state& o) const
    {
        return exists == o.exists && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               size == o.size && blocks == o.blocks && head == o.head;
    }
};

file_state state_of(const std::string& path)
{
    struct stat s = {};
    file_state state{lstat(path.c_str(), &s) == 0, s.st_mtim, s.st_size, s.st_blocks, ""};
    if (S_ISREG(s.st_mode)) {
        std::ifstream file(path, std::ios::binary);
        state.head.resize(1 << 20);
        file.read(state.head.data(), static_cast<std::streamsize>(state.head.size()));
        state.head.resize(static_cast<size_t>(file.gcount()));
    }
    return state;
}

enum class left { text_mode, cleared, picture };

struct odd_file {
    std::vector<std::string> words;    // after vgaview-snap's PNG
    std::vector<std::string> watched;  // the paths that must stay as they were
    bool as_nobody = false;            // run as a user other than root (run_unprivileged)
};

struct odd_case {
    const char* label;
    std::function<odd_file(const scratch_folder&)> make;
    left screen_left;
};

void PrintTo(const odd_case& c, std::ostream* out)
{
    *out << c.label;
}

std::string make_picture(const std::string& path, const bytes& content = picture())
{
    write_file(path, content);
    return path;
}

// A name of length characters in the folder.
std::string name_of_length(const scratch_folder& folder, size_t length)
{
    const std::string base = folder.path("");
    return base + std::string(length - base.size() - 4, 'n') + ".lbm";
}

const odd_case cases[] = {
    {"no_name_at_all", [](const scratch_folder&) { return odd_file{{}, {}}; }, left::text_mode},
    {"missing_file", [](const scratch_folder& f) { return odd_file{{f.path("missing.lbm")}, {f.path("missing.lbm")}}; },
     left::cleared},
    {"directory",
     [](const scratch_folder& f) {
         mkdir(f.path("sub").c_str(), 0755);
         return odd_file{{f.path("sub")}, {f.path("sub")}};
     },
     left::cleared},
    {"fifo",
     [](const scratch_folder& f) {
         mkfifo(f.path("fifo").c_str(), 0666);
         return odd_file{{f.path("fifo")}, {f.path("fifo")}};
     },
     left::cleared},
    {"dev_null", [](const scratch_folder&) { return odd_file{{"/dev/null"}, {"/dev/null"}}; }, left::cleared},
    {"dev_zero", [](const scratch_folder&) { return odd_file{{"/dev/zero"}, {"/dev/zero"}}; }, left::cleared},
    {"symbolic_link_to_a_picture",
     [](const scratch_folder& f) {
         const std::string target = make_picture(f.path("pic.lbm"));
         symlink(target.c_str(), f.path("link.lbm").c_str());
         return odd_file{{f.path("link.lbm")}, {target, f.path("link.lbm")}};
     },
     left::picture},
    {"dangling_symbolic_link",
     [](const scratch_folder& f) {
         symlink(f.path("gone.lbm").c_str(), f.path("link.lbm").c_str());
         return odd_file{{f.path("link.lbm")}, {f.path("link.lbm"), f.path("gone.lbm")}};
     },
     left::cleared},
    {"picture_without_write_permission",
     [](const scratch_folder& f) {
         const std::string path = make_picture(f.path("read-only.lbm"));
         chmod(path.c_str(), 0444);
         return odd_file{{path}, {path}, true};
     },
     left::cleared},
    {"sparse_file_past_4_GiB_with_a_picture_at_its_start",
     [](const scratch_folder& f) {
         const std::string path = make_picture(f.path("sparse.lbm"));
         truncate(path.c_str(), static_cast<off_t>(beyond_32_bits + picture().size()));
         return odd_file{{path}, {path}};
     },
     left::cleared},
    {"picture_of_64000_bytes",
     [](const scratch_folder& f) {
         return odd_file{{make_picture(f.path("full.lbm"), padded_picture(64000))}, {f.path("full.lbm")}};
     },
     left::picture},
    {"picture_of_64001_bytes",
     [](const scratch_folder& f) {
         return odd_file{{make_picture(f.path("over.lbm"), padded_picture(64001))}, {f.path("over.lbm")}};
     },
     left::cleared},
    {"name_with_blanks_in_one_word",
     [](const scratch_folder& f) {
         const std::string path = make_picture(f.path(" my  picture .lbm"));
         return odd_file{{path}, {path}};
     },
     left::picture},
    {"name_with_a_blank_in_two_words",
     [](const scratch_folder& f) {
         const std::string path = make_picture(f.path("my picture.lbm"));
         return odd_file{{f.path("my"), "picture.lbm"}, {path}};
     },
     left::picture},
    {"name_with_bytes_above_127",
     [](const scratch_folder& f) {
         const std::string path = make_picture(f.path("bild-\xE4\xFF\x80.lbm"));
         return odd_file{{path}, {path}};
     },
     left::picture},
    {"name_of_80_characters",
     [](const scratch_folder& f) {
         const std::string path = make_picture(name_of_length(f, 80));
         return odd_file{{path}, {path}};
     },
     left::picture},
    {"name_of_81_characters",
     [](const scratch_folder& f) {
         const std::string path = make_picture(name_of_length(f, 81));
         return odd_file{{path}, {path}};
     },
     left::cleared},
};

class odd_files : public testing::TestWithParam<odd_case> {};

TEST_P(odd_files, leave_their_screen_in_time_and_stay_unchanged)
{
    const scratch_folder folder;
    const odd_file file = GetParam().make(folder);
    std::vector<file_state> before;
    for (const std::string& path : file.watched) before.push_back(state_of(path));

    if (file.as_nobody)
        if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    const std::string png = folder.path("screen.png");
    std::vector<std::string> argv = {VGAVIEW_SNAP, png};
    argv.insert(argv.end(), file.words.begin(), file.words.end());
    const auto started = std::chrono::steady_clock::now();
    const program_output done = file.as_nobody ? run_unprivileged(argv, {}, time_limit) : run(argv, {}, time_limit);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE(done.code.has_value()) << "still running after " << time_limit.count() << " s";
    EXPECT_LT(took, time_limit);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "");

    const std::optional<screen> shown = shown_in(png);
    switch (GetParam().screen_left) {
    case left::text_mode: EXPECT_FALSE(shown) << "the screen left mode 13h off"; break;
    case left::cleared: EXPECT_EQ(shown, cleared_screen()); break;
    case left::picture: EXPECT_EQ(shown, picture_screen()); break;
    }
    for (size_t i = 0; i < file.watched.size(); ++i)
        EXPECT_EQ(state_of(file.watched[i]), before[i]) << file.watched[i];
}

INSTANTIATE_TEST_SUITE_P(cases, odd_files, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<odd_case>& param) { return std::string(param.param.label); });

// Cuts the file to half its size right after the loader has taken the size, before it reads.
class shrinker final : public service_observer {
public:
    explicit shrinker(std::string path) : file(std::move(path)) {}
    void moved(uint16_t, uint8_t origin, bool ok, int, uint32_t position) override
    {
        if (origin != 2 || !ok) return;
        truncate(file.c_str(), position / 2);
        after_cut = state_of(file);
    }
    std::string file;
    std::optional<file_state> after_cut;
};

TEST(odd_files_in_process, file_that_shrinks_between_the_size_and_the_read_does_not_show)
{
    const scratch_folder folder;
    const std::string path = make_picture(folder.path("shrinks.lbm"), padded_picture(20000));
    shrinker cut(path);
    memory_vga = vga_state();
    service_watcher = &cut;
    const char* words[] = {path.c_str()};
    const auto started = std::chrono::steady_clock::now();
    const int code = run_viewer(1, words);
    const auto took = std::chrono::steady_clock::now() - started;
    service_watcher = nullptr;

    ASSERT_TRUE(cut.after_cut) << "the size was never taken";
    EXPECT_LT(took, time_limit);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(memory_vga.mode, mode_13h);
    const screen left_on{bytes(memory_vga.frame, memory_vga.frame + 64000),
                         png_palette(bytes(memory_vga.dac, memory_vga.dac + 768))};
    EXPECT_EQ(left_on, cleared_screen());
    EXPECT_EQ(state_of(path), *cut.after_cut) << "the viewer wrote to the file";
}

} // namespace
