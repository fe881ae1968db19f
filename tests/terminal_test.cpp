// vgaview without a display: the screen drawn on a pseudo-terminal in the best that the
// terminal speaks, or one line on standard error when there is no terminal either.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "program_runs.hpp"

namespace {

// The colour that the one-colour picture shows: register 1 = (100, 155, 4) >> 2 =
// (25, 38, 1), which is (101, 154, 4) in 8 bits.
constexpr uint8_t shown[3] = {101, 154, 4};

// No display, and no word of a terminal but what a test gives: the variables that chafa
// 1.12 reads, beside TERM.
const environment_changes no_display = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COLORTERM",
                                        "KONSOLE_VERSION", "LC_TERMINAL", "TERMINAL_NAME", "TERM_PROGRAM",
                                        "TMUX", "VTE_VERSION"};

struct terminal_output {
    std::optional<int> code;
    std::string out, err;
};

// vgaview's output on a pseudo-terminal of 80 x 24 cells, of pixel_width x pixel_height
// pixels (0 when it does not say), with the environment changes.
terminal_output on_terminal(const std::vector<std::string>& words, const environment_changes& changes,
                            unsigned short pixel_width = 0, unsigned short pixel_height = 0)
{
    int master, slave;
    winsize size = {};
    size.ws_col = 80, size.ws_row = 24, size.ws_xpixel = pixel_width, size.ws_ypixel = pixel_height;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {std::nullopt, "", "openpty failed"};
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int err_fd = mkstemp(err_path);
    std::vector<std::string> argv = {VGAVIEW};
    argv.insert(argv.end(), words.begin(), words.end());
    environment_changes all = no_display;
    all.insert(all.end(), changes.begin(), changes.end());

    terminal_output done;
    const pid_t child = start(argv, all, slave, err_fd);
    close(slave);
    close(err_fd);
    // Read while it writes: a large picture would fill the terminal's buffer.
    char buffer[65536];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) done.out.append(buffer, static_cast<size_t>(got));
    close(master);
    done.code = wait_for(child, 10s);
    done.err = read_text(err_path);
    unlink(err_path);
    return done;
}

class terminal : public testing::Test {
protected:
    void SetUp() override
    {
        bytes map;
        for (int i = 0; i < 256; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(4 * i)});
        map[3] = 100, map[4] = 155;
        bytes packed;
        for (int i = 0; i < 500; ++i) packed.insert(packed.end(), {0x81, 1});
        write_file(picture, picture_file(map, packed, 1000));
    }

    scratch_folder folder;
    const std::string picture = folder.path("one colour.lbm");
};

// The colours that the character cells' SGR sequences set: "2;r;g;b" or "5;n", or the
// number of a 16-colour one.
std::set<std::string> cell_colours(const std::string& out)
{
    std::set<std::string> colours;
    for (size_t at = out.find("\033["); at != std::string::npos; at = out.find("\033[", at + 1)) {
        const size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm') continue;
        std::vector<std::string> params;
        std::string rest = out.substr(at + 2, end - at - 2);
        for (size_t semi; (semi = rest.find(';')) != std::string::npos; rest.erase(0, semi + 1))
            params.push_back(rest.substr(0, semi));
        params.push_back(rest);
        for (size_t i = 0; i < params.size(); ++i) {
            if ((params[i] == "38" || params[i] == "48") && i + 1 < params.size()) {
                const size_t n = params[i + 1] == "2" ? 4 : 2;
                std::string colour = params[i + 1];
                for (size_t k = 2; k <= n && i + k < params.size(); ++k) colour += ";" + params[i + k];
                colours.insert(colour);
                i += n;
            } else if (params[i] != "0" && !params[i].empty()) {
                colours.insert(params[i]);
            }
        }
    }
    return colours;
}

TEST_F(terminal, character_cells_hold_only_the_pictures_colour)
{
    struct kind {
        environment_changes terminal;
        std::string colour;
    };
    const std::vector<kind> kinds = {
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, "2;101;154;4"},
        // The 256-colour cube's levels nearest to 101, 154 and 4 are 95, 135 and 0:
        // 16 + 36 * 1 + 6 * 2 + 0.
        {{"TERM=xterm"}, "5;64"},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.terminal[0]);
        const terminal_output done = on_terminal({picture}, k.terminal);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        EXPECT_EQ(cell_colours(done.out), std::set<std::string>{k.colour}) << done.out.substr(0, 200);
        // 30 rows would be 4:3 at cells twice as tall as wide; 23 fit above the prompt.
        EXPECT_EQ(std::count(done.out.begin(), done.out.end(), '\n'), 23);

        const terminal_output empty = on_terminal({}, k.terminal);
        EXPECT_EQ(empty.code, 0);
        EXPECT_EQ(empty.out, "") << "an empty tail shows nothing";
    }
}

// chafa encodes each chunk of a kitty image on its own, with its own padding.
std::string base64_decoded(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const size_t value = digits.find(c);
        if (value == std::string::npos) continue;  // padding
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    return out;
}

// A number after key= in the control data of a kitty graphics command.
int kitty_value(const std::string& control, const std::string& key)
{
    const size_t at = ("," + control).find("," + key + "=");
    return at == std::string::npos ? -1 : std::stoi(control.substr(at + key.size() + 1));
}

TEST_F(terminal, kitty_gets_the_picture_as_a_4_to_3_image_of_its_colour)
{
    struct geometry {
        unsigned short pixel_width, pixel_height;
        int columns, rows;
    };
    // Cells of unknown size count as 10 x 20 pixels; cells of 10 x 16 take fewer columns
    // for the same 23 rows.
    for (const geometry g : {geometry{0, 0, 61, 23}, geometry{800, 384, 49, 23}}) {
        SCOPED_TRACE(g.pixel_width);
        const terminal_output done = on_terminal({picture}, {"TERM=xterm-kitty"}, g.pixel_width, g.pixel_height);
        EXPECT_EQ(done.code, 0);
        ASSERT_EQ(done.out.compare(0, 3, "\033_G"), 0) << done.out.substr(0, 100);

        // Commands "ESC _ G control ; payload ESC \": the first holds the size, all of them
        // the RGBA pixels in base64.
        std::string first_control, pixels;
        for (size_t at = 0; (at = done.out.find("\033_G", at)) != std::string::npos;) {
            const size_t end = done.out.find("\033\\", at);
            ASSERT_NE(end, std::string::npos);
            const std::string command = done.out.substr(at + 3, end - at - 3);
            const size_t semi = command.find(';');
            if (first_control.empty()) first_control = command.substr(0, semi);
            if (semi != std::string::npos) pixels += base64_decoded(command.substr(semi + 1));
            at = end;
        }
        const int width = kitty_value(first_control, "s"), height = kitty_value(first_control, "v");
        EXPECT_EQ(kitty_value(first_control, "f"), 32);
        EXPECT_EQ(kitty_value(first_control, "c"), g.columns);
        EXPECT_EQ(kitty_value(first_control, "r"), g.rows);
        EXPECT_NEAR(width * 3.0 / (height * 4.0), 1.0, 0.02) << first_control;

        ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height * 4);
        // The colour of every pixel; chafa 1.12's scaler leaves a few of them not quite
        // opaque (alpha 243), which the comparison leaves aside.
        const std::string one = {char(shown[0]), char(shown[1]), char(shown[2])};
        size_t others = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) others += pixels.compare(i, 3, one) != 0;
        EXPECT_EQ(others, 0u);
    }
}

TEST_F(terminal, sixel_terminals_get_sixels_in_the_pictures_colour)
{
    for (const char* term : {"TERM=foot", "TERM=mlterm"}) {
        SCOPED_TRACE(term);
        const terminal_output done = on_terminal({picture}, {term});
        EXPECT_EQ(done.code, 0);
        ASSERT_EQ(done.out.compare(0, 2, "\033P"), 0) << done.out.substr(0, 100);
        const size_t end = done.out.find("\033\\");
        ASSERT_NE(end, std::string::npos);
        const std::string sixels = done.out.substr(0, end);

        // Raster attributes "1;1;width;height": 4:3, sixel height a multiple of 6.
        const size_t raster = sixels.find('"');
        ASSERT_NE(raster, std::string::npos);
        int aspect_num, aspect_den, width, height;
        ASSERT_EQ(sscanf(sixels.c_str() + raster, "\"%d;%d;%d;%d", &aspect_num, &aspect_den, &width, &height), 4);
        EXPECT_NEAR(width * 3.0 / (height * 4.0), 1.0, 0.02);

        // "#n;2;r;g;b" defines colour n in percent; "#n" alone draws with it. Every colour
        // drawn with is the picture's.
        std::vector<int> drawn_with;
        for (size_t at = sixels.find('#'); at != std::string::npos; at = sixels.find('#', at + 1)) {
            int n, r, g, b;
            if (sscanf(sixels.c_str() + at, "#%d;2;%d;%d;%d", &n, &r, &g, &b) == 4) continue;
            if (sscanf(sixels.c_str() + at, "#%d", &n) == 1) drawn_with.push_back(n);
        }
        ASSERT_FALSE(drawn_with.empty());
        for (const int n : drawn_with) {
            const std::string definition = "#" + std::to_string(n) + ";2;";
            const size_t at = sixels.find(definition);
            ASSERT_NE(at, std::string::npos) << n;
            int r, g, b;
            ASSERT_EQ(sscanf(sixels.c_str() + at + definition.size(), "%d;%d;%d", &r, &g, &b), 3);
            EXPECT_NEAR(r, shown[0] * 100 / 255.0, 1.0);
            EXPECT_NEAR(g, shown[1] * 100 / 255.0, 1.0);
            EXPECT_NEAR(b, shown[2] * 100 / 255.0, 1.0);
        }

        EXPECT_EQ(on_terminal({}, {term}).out, "") << "an empty tail shows nothing";
    }
}

TEST_F(terminal, a_display_that_cannot_be_reached_leaves_the_terminal)
{
    const terminal_output done = on_terminal({picture}, {"DISPLAY=/nonexistent/x11-socket:0", "TERM=xterm-256color",
                                                         "COLORTERM=truecolor"});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(cell_colours(done.out), std::set<std::string>{"2;101;154;4"});
}

TEST_F(terminal, no_display_and_no_terminal_is_one_line_of_error)
{
    std::vector<std::string> argv = {VGAVIEW, picture};
    const program_output done = run(argv, no_display);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    EXPECT_NE(done.err.find("no screen"), std::string::npos) << done.err;

    const program_output empty = run({VGAVIEW}, no_display);
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.err, "") << "the screen stayed as it was: nothing to show";
}

} // namespace
