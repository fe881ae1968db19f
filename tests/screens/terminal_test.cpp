// vgaview without a display: the screen drawn on a pseudo-terminal in the best that the
// terminal speaks, or one line on standard error when there is no terminal either. The checks
// read the output as a terminal does, so they hold for any chafa that draws the same picture;
// the last ones read screenshots of the terminals themselves (xterm and mlterm on Xvfb, foot on
// sway).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <thread>

#include "tests/support/iff_fixtures.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/sway.hpp"
#include "tests/support/x_server.hpp"

namespace {

// The terminals of the tests speak UTF-8, whatever the locale of the machine that runs them (a
// bare Debian has none): the test of a locale without it sets its own.
const bool utf8_locale = [] {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    return setenv("LANG", "C.UTF-8", 1) == 0;
}();

using rgb = std::array<int, 3>;

// Colour 1 of the one-colour picture: (100, 155, 4) >> 2 = (25, 38, 1) in the DAC, which is
// (101, 154, 4) in 8 bits.
constexpr rgb shown = {101, 154, 4};

// No display, and no word of a terminal but what a test gives: the variables that chafa
// reads, beside TERM.
const environment_changes no_display = {"DISPLAY",      "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COLORTERM",
                                        "KONSOLE_VERSION", "LC_TERMINAL",  "TERMINAL_NAME",   "TERM_PROGRAM",
                                        "TMUX",         "VTE_VERSION",     "NO_COLOR",        "KITTY_WINDOW_ID"};

const environment_changes true_colour = {"TERM=xterm-256color", "COLORTERM=truecolor"};

struct terminal_size {
    unsigned short columns = 80, rows = 24;
    unsigned short pixel_width = 0, pixel_height = 0;  // 0: the terminal does not say
};

struct terminal_output {
    std::optional<int> code;
    std::string out, err;
    bool mode_kept = false;  // the terminal's mode at the end as it was at the start
};

// How the test stands in for the terminal while the program writes.
struct terminal_behaviour {
    // Sent to the program once its output, unread for a while, has filled the terminal.
    int signal = 0;
    // The terminal opened non-blocking, so that a full terminal fails writes with EAGAIN.
    bool non_blocking = false;
    // What the terminal answers to Primary Device Attributes ("ESC [ c"); nothing when empty.
    std::string attributes = {};
};

// The state of a process as /proc tells it: 'R' running, 'S' asleep, 'Z' ended, and so on;
// nothing once it is gone.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ...", the name any characters.
    const size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? '\0' : line[name_end + 2];
}

// Waits until the program, its output begun, sleeps: in the write that the full terminal
// holds up, or in the wait for room where the terminal is non-blocking. Nothing else puts it
// to sleep while it draws. Also ends when the program has ended, or the time is up.
void wait_until_terminal_full(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (char state = process_state(child); state == 'R' || state == 'D'; state = process_state(child)) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(1ms);
    }
}

// What a run on a pseudo-terminal printed. With a signal or non-blocking, the terminal is not
// read from the moment the output begins until it is full (and the program sent the signal).
terminal_output on_terminal(const std::vector<std::string>& argv, const environment_changes& changes,
                            terminal_size size = {}, terminal_behaviour behaviour = {})
{
    int master, slave;
    winsize window = {};
    window.ws_col = size.columns, window.ws_row = size.rows;
    window.ws_xpixel = size.pixel_width, window.ws_ypixel = size.pixel_height;
    if (openpty(&master, &slave, nullptr, nullptr, &window) != 0) return {std::nullopt, "", "openpty failed"};
    termios mode;
    tcgetattr(master, &mode);
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int err_fd = mkstemp(err_path);
    environment_changes all = no_display;
    all.insert(all.end(), changes.begin(), changes.end());

    terminal_output done;
    if (behaviour.non_blocking) fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    const pid_t child = start(argv, all, slave, err_fd);
    close(slave);
    close(err_fd);
    // Read while it writes (a large picture fills the terminal's buffer), until the program
    // has closed the terminal or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    pollfd output = {master, POLLIN, 0};
    if ((behaviour.signal || behaviour.non_blocking) && poll(&output, 1, 30000) == 1) {
        wait_until_terminal_full(child, deadline);
        if (behaviour.signal) kill(child, behaviour.signal);
    }
    char buffer[65536];
    bool answered = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&output, 1, 100) != 1) continue;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        done.out.append(buffer, static_cast<size_t>(got));
        if (!behaviour.attributes.empty() && !answered && done.out.find("\033[c") != std::string::npos)
            answered = write(master, behaviour.attributes.data(), behaviour.attributes.size()) > 0;
    }
    termios after;
    done.mode_kept = tcgetattr(master, &after) == 0 && after.c_lflag == mode.c_lflag && after.c_iflag == mode.c_iflag &&
                     after.c_oflag == mode.c_oflag && std::equal(std::begin(mode.c_cc), std::end(mode.c_cc), after.c_cc);
    close(master);
    done.code = wait_for(child, 5s);
    done.err = read_text(err_path);
    unlink(err_path);
    return done;
}

terminal_output vgaview_on_terminal(const std::string& picture, const environment_changes& changes,
                                    terminal_size size = {}, terminal_behaviour behaviour = {})
{
    return on_terminal({VGAVIEW, picture}, changes, size, behaviour);
}

// A character cell as the terminal draws it: the character (its UTF-8 bytes), and the
// colours that were set for it, none where the terminal's own.
struct drawn_cell {
    std::string character;
    std::optional<rgb> foreground, background;
    bool reversed = false;
    // What shows where the character does not cover the cell.
    std::optional<rgb> shown_background() const { return reversed ? foreground : background; }
};

// The output as a terminal takes it in: the characters on each line, the colours that were
// set, each cell drawn, the strings of commands (a sixel DCS, kitty's APCs), and how the
// terminal is left.
struct screen_reading {
    std::vector<int> line_widths = {0};
    std::set<rgb> colours;
    std::vector<drawn_cell> cells;
    drawn_cell pen;  // the colours that the next character gets
    std::vector<std::string> dcs, apc;
    bool in_sequence = false;  // the output ended inside an escape sequence or string
    bool attributes_set = false;  // colours or attributes left on after the end
    std::set<std::string> modes_left;  // DEC private modes set and not reset
};

// The 256 colours of xterm as RGB.
rgb indexed_colour(int n)
{
    static const int basic[16][3] = {{0, 0, 0},     {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                     {0, 0, 238},   {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                     {127, 127, 127}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                     {92, 92, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    if (n < 16) return {basic[n][0], basic[n][1], basic[n][2]};
    if (n >= 232) return {8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
    const auto level = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
    n -= 16;
    return {level(n / 36), level(n / 6 % 6), level(n % 6)};
}

void select_graphic_rendition(const std::vector<int>& params, screen_reading& screen)
{
    const auto set = [&screen](bool background, const rgb& colour) {
        screen.colours.insert(colour);
        (background ? screen.pen.background : screen.pen.foreground) = colour;
        screen.attributes_set = true;
    };
    for (size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            screen.attributes_set = false;
            screen.pen = {};
        } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            set(p == 48, indexed_colour(params[i + 2]));
            i += 2;
        } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
            set(p == 48, {params[i + 2], params[i + 3], params[i + 4]});
            i += 4;
        } else if (p == 39 || p == 49) {
            // the terminal's own colour: a reset of one colour
            (p == 49 ? screen.pen.background : screen.pen.foreground).reset();
        } else {
            if (p >= 30 && p <= 37) set(false, indexed_colour(p - 30));
            if (p >= 40 && p <= 47) set(true, indexed_colour(p - 40));
            if (p >= 90 && p <= 97) set(false, indexed_colour(p - 90 + 8));
            if (p >= 100 && p <= 107) set(true, indexed_colour(p - 100 + 8));
            if (p == 7 || p == 27) screen.pen.reversed = p == 7;
            screen.attributes_set = true;
        }
    }
}

screen_reading read_screen(const std::string& out)
{
    screen_reading screen;
    enum { ground, escape, csi, string, string_escape } state = ground;
    std::string sequence;  // a CSI's parameters, or a string's contents
    std::vector<std::string>* strings = nullptr;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const unsigned char u = static_cast<unsigned char>(c);
        switch (state) {
        case ground:
            if (c == '\033') {
                state = escape;
            } else if (c == '\n') {
                screen.line_widths.push_back(0);
            } else if (u >= 0x20 && (u < 0x80 || u >= 0xC0) && u != 0x7F) {
                ++screen.line_widths.back();  // a character, or the first byte of one
                screen.cells.push_back(screen.pen);
                screen.cells.back().character = c;
            } else if (u >= 0x80 && u < 0xC0 && !screen.cells.empty()) {
                screen.cells.back().character += c;
            }
            break;
        case escape:
            sequence.clear();
            state = ground;
            if (c == '[') state = csi;
            if (c == 'P') state = string, strings = &screen.dcs;
            if (c == '_') state = string, strings = &screen.apc;
            if (c == ']' || c == '^' || c == 'X') state = string, strings = nullptr;
            break;
        case csi:
            if (u < 0x40) {
                sequence += c;
                break;
            }
            state = ground;
            if (c == 'm' || c == 'b' || c == 'C') {
                std::vector<int> params = {0};
                for (const char p : sequence)
                    if (p == ';' || p == ':')
                        params.push_back(0);
                    else if (std::isdigit(static_cast<unsigned char>(p)))
                        params.back() = params.back() * 10 + (p - '0');
                if (c == 'm') select_graphic_rendition(params, screen);
                if (c == 'b' || c == 'C') screen.line_widths.back() += std::max(1, params[0]);
                // The last character repeated; cells passed over keep the terminal's own.
                const drawn_cell next = c == 'b' && !screen.cells.empty() ? screen.cells.back() : drawn_cell{" ", {}, {}};
                if (c == 'b' || c == 'C') screen.cells.insert(screen.cells.end(), std::max(1, params[0]), next);
            } else if ((c == 'h' || c == 'l') && sequence.starts_with("?")) {
                if (c == 'h') screen.modes_left.insert(sequence);
                else screen.modes_left.erase(sequence);
            }
            break;
        case string:
            if (c == '\033') state = string_escape;
            else if (c == '\a' && !strings) state = ground;
            else sequence += c;
            break;
        case string_escape:
            // ESC ends a string; "ESC \" is its terminator, anything else starts a sequence.
            if (strings) strings->push_back(sequence);
            state = c == '\\' ? ground : escape;
            if (state == escape) --i;
            break;
        }
    }
    screen.in_sequence = state != ground;
    if (screen.line_widths.back() == 0) screen.line_widths.pop_back();
    return screen;
}

// The terminal left as it was found: no sequence open, the colours its own, no mode changed.
void expect_terminal_as_found(const screen_reading& screen)
{
    EXPECT_FALSE(screen.in_sequence);
    EXPECT_FALSE(screen.attributes_set);
    EXPECT_TRUE(screen.modes_left.empty()) << *screen.modes_left.begin();
}

// A picture of columns x rows cells of cell_width x cell_height pixels is 4:3 within a cell.
void expect_4_to_3(long columns, long rows, int cell_width, int cell_height)
{
    EXPECT_LE(std::abs(columns * cell_width * 3 - rows * cell_height * 4), std::max(cell_width * 3, cell_height * 4))
        << columns << " x " << rows << " cells of " << cell_width << " x " << cell_height;
}

bool near(const rgb& colour, const rgb& wanted, int by)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(colour[c] - wanted[c]) > by) return false;
    return true;
}

// A picture file of the tests' colour map, colour 1 changed to the colour shown above,
// colour 2 to black and 3 to white, with a body of the packed bytes.
std::string write_picture(const scratch_folder& folder, const std::string& name, const bytes& packed)
{
    bytes map = test_colour_map();
    const uint8_t changes[] = {100, 155, 4, 0, 0, 0, 255, 255, 255};
    std::copy(std::begin(changes), std::end(changes), map.begin() + 3);
    const std::string path = folder.path(name);
    write_file(path, picture_file(map, packed, static_cast<uint32_t>(packed.size())));
    return path;
}

class terminal : public testing::Test {
protected:
    void SetUp() override
    {
        bytes flat, halves, noise;
        for (int i = 0; i < 500; ++i) flat.insert(flat.end(), {0x81, 1});  // 128 x colour 1
        // Each row: 160 pixels of white (128 + 32), then 160 of black.
        for (int row = 0; row < 200; ++row) halves.insert(halves.end(), {0x81, 3, 0xE1, 3, 0x81, 2, 0xE1, 2});
        // Literal runs of 128 pixels in pseudo-random colours, as many as the file holds (the
        // last rows stay black): every cell a colour of its own, and nothing that packs small.
        uint32_t seed = 1;
        for (int run = 0; run < 480; ++run) {
            noise.push_back(127);
            for (int i = 0; i < 128; ++i) {
                seed = seed * 1103515245 + 12345;
                noise.push_back(static_cast<uint8_t>(seed >> 16));
            }
        }
        one_colour = write_picture(folder, "one colour.lbm", flat);
        two_halves = write_picture(folder, "halves.lbm", halves);
        many_colours = write_picture(folder, "noise.lbm", noise);
    }

    scratch_folder folder;
    std::string one_colour, two_halves, many_colours;
};

TEST_F(terminal, character_cells_show_the_pictures_colour_at_4_to_3_above_the_prompt)
{
    struct kind {
        environment_changes terminal;
        int colour_error;  // how far the nearest colour that the terminal has may lie
    };
    const std::vector<kind> kinds = {
        {true_colour, 0},
        // The 256 colours' cube has levels 40 apart.
        {{"TERM=xterm"}, 20},
        // An empty NO_COLOR asks for nothing.
        {{"TERM=xterm", "NO_COLOR="}, 20},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.terminal.back());
        const terminal_output done = vgaview_on_terminal(one_colour, k.terminal);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        const screen_reading screen = read_screen(done.out);
        ASSERT_FALSE(screen.colours.empty()) << done.out.substr(0, 200);
        for (const rgb& colour : screen.colours)
            EXPECT_TRUE(near(colour, shown, k.colour_error)) << colour[0] << ";" << colour[1] << ";" << colour[2];
        // Cells of 10 x 20 pixels where the terminal does not say: 30 rows would be 4:3,
        // 23 fit above the prompt.
        ASSERT_EQ(screen.line_widths.size(), 23u);
        const int widest = *std::max_element(screen.line_widths.begin(), screen.line_widths.end());
        EXPECT_EQ(*std::min_element(screen.line_widths.begin(), screen.line_widths.end()), widest);
        expect_4_to_3(widest, 23, 10, 20);
        expect_terminal_as_found(screen);
    }
    const terminal_output empty = on_terminal({VGAVIEW}, {"TERM=xterm-256color"});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "") << "an empty tail shows nothing";
}

TEST_F(terminal, a_cell_of_one_colour_is_a_space_on_it_and_a_cell_of_two_sets_both)
{
    // A full block in the foreground colour shows the terminal's background where the font
    // lacks the block, or a seam of it at the block's edges: one colour is a space on it.
    const std::string full_block = "\u2588";
    for (const environment_changes& changes : std::vector<environment_changes>{
             true_colour, {"TERM=xterm"}, {"TERM=linux"}, {"LANG=C", "TERM=xterm-256color", "COLORTERM=truecolor"}}) {
        SCOPED_TRACE(changes.back());
        const screen_reading flat = read_screen(vgaview_on_terminal(one_colour, changes).out);
        ASSERT_EQ(flat.cells.size(), static_cast<size_t>(std::accumulate(flat.line_widths.begin(),
                                                                         flat.line_widths.end(), 0)));
        ASSERT_FALSE(flat.cells.empty());
        const std::optional<rgb> background = flat.cells[0].shown_background();
        ASSERT_TRUE(background) << "the terminal's own background";
        size_t others = 0;
        for (const drawn_cell& cell : flat.cells) others += cell.character != " " || cell.shown_background() != background;
        EXPECT_EQ(others, 0u) << "of " << flat.cells.size() << " cells";

        // White and black halves, then noise in every cell: each cell shows the picture's
        // colours only.
        size_t spaces = 0, mixed = 0, solid = 0, spaces_unset = 0, mixed_unset = 0;
        for (const std::string& picture : {two_halves, many_colours}) {
            for (const drawn_cell& cell : read_screen(vgaview_on_terminal(picture, changes).out).cells) {
                solid += cell.character == full_block;
                if (cell.character == " ") {
                    ++spaces;
                    spaces_unset += !cell.shown_background();
                } else {
                    ++mixed;
                    mixed_unset += !cell.foreground || !cell.background;
                }
            }
        }
        EXPECT_GT(spaces, 0u) << "the halves";
        EXPECT_GT(mixed, 0u) << "the noise";
        EXPECT_EQ(solid, 0u);
        EXPECT_EQ(spaces_unset, 0u) << "of " << spaces << " spaces";
        EXPECT_EQ(mixed_unset, 0u) << "of " << mixed << " cells of two colours";
    }
}

TEST_F(terminal, a_locale_without_utf8_gets_ascii_symbols_in_colour)
{
    const std::string ascii = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\r\n";
    const struct {
        environment_changes changes;
        bool utf8;
    } cases[] = {
        {{"LC_ALL", "LC_CTYPE", "LANG=C", "TERM=xterm-256color", "COLORTERM=truecolor"}, false},
        {{"LC_ALL", "LC_CTYPE", "LANG", "TERM=xterm"}, false},
        {{"LC_ALL=C.UTF-8", "TERM=xterm-256color", "COLORTERM=truecolor"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes[2]);
        for (const std::string& picture : {one_colour, many_colours}) {
            const terminal_output done = vgaview_on_terminal(picture, c.changes);
            EXPECT_EQ(done.code, 0);
            EXPECT_EQ(done.err, "");
            const screen_reading screen = read_screen(done.out);
            expect_terminal_as_found(screen);
            EXPECT_EQ(screen.line_widths.size(), 23u);
            ASSERT_FALSE(screen.colours.empty());
            // A blank's foreground is any colour; its background is the picture's.
            if (picture == one_colour) {
                EXPECT_TRUE(std::any_of(screen.colours.begin(), screen.colours.end(),
                                        [](const rgb& colour) { return near(colour, shown, 20); }));
            }
            // The escape sequences aside, what shows: ASCII only, or block characters where
            // the locale is UTF-8 and the noise asks for them.
            std::string shown_text;
            for (size_t at = 0; at < done.out.size(); ++at) {
                if (done.out[at] != '\033') {
                    shown_text += done.out[at];
                    continue;
                }
                at = done.out.find('m', at);
                ASSERT_NE(at, std::string::npos);
            }
            const bool only_ascii = shown_text.find_first_not_of(ascii) == std::string::npos;
            if (!c.utf8) {
                EXPECT_TRUE(only_ascii) << shown_text.substr(0, 200);
            } else if (picture == many_colours) {
                EXPECT_FALSE(only_ascii);
            }
        }
    }
}

TEST_F(terminal, a_terminal_that_names_no_graphics_is_asked_and_gets_sixels_where_it_offers_them)
{
    // Standard input the terminal as well, as in a shell.
    const auto with_input = [this](terminal_behaviour behaviour) {
        return on_terminal({"/bin/sh", "-c", "exec \"$0\" \"$@\" <&1", VGAVIEW, one_colour}, true_colour, {},
                           behaviour);
    };
    const struct {
        const char* answer;
        bool sixels;
    } cases[] = {
        // A VT340's attributes, as xterm -ti vt340 gives them: 4 is sixels.
        {"\033[?63;1;2;4;6;9;15;22c", true},
        {"\033[?62;4c", true},
        // xterm's own, without sixels; attribute 42 is not 4.
        {"\033[?64;1;2;6;9;15;16;17;18;21;22;28c", false},
        {"\033[?62;42c", false},
        // No answer: the picture in cells after the wait.
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + (c.answer[0] ? 1 : 0));
        const terminal_output done = with_input({.attributes = c.answer});
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        ASSERT_TRUE(done.out.starts_with("\033[c")) << done.out.substr(0, 20);
        EXPECT_EQ(done.out.find("\033[c", 1), std::string::npos) << "asked once";
        EXPECT_TRUE(done.mode_kept) << "the terminal's mode restored";
        const screen_reading screen = read_screen(done.out.substr(3));
        expect_terminal_as_found(screen);
        EXPECT_EQ(screen.dcs.size(), c.sixels ? 1u : 0u);
        if (!c.sixels) {
            EXPECT_EQ(screen.colours, std::set<rgb>{shown});
        }
    }
    // Standard input elsewhere: no question, whose answer would go to another reader.
    const terminal_output done = vgaview_on_terminal(one_colour, true_colour);
    EXPECT_EQ(done.out.find("\033[c"), std::string::npos);
    EXPECT_EQ(read_screen(done.out).colours, std::set<rgb>{shown});
}

TEST_F(terminal, a_terminal_without_colour_gets_the_pictures_shapes_in_plain_characters)
{
    for (const environment_changes& changes : std::vector<environment_changes>{
             {"TERM=dumb"}, {"TERM=vt100"}, {"TERM"}, {"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"}}) {
        SCOPED_TRACE(changes.back());
        const terminal_output done = vgaview_on_terminal(two_halves, changes);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        ASSERT_EQ(done.out.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\r\n"),
                  std::string::npos)
            << done.out.substr(0, 200);

        // White on the left, black on the right: marks, then blanks, on every line.
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = done.out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(done.out.substr(at, done.out.find_last_not_of("\r\n", end) + 1 - at));
        ASSERT_EQ(lines.size(), 23u);
        for (const std::string& line : lines) {
            const size_t half = line.size() / 2;
            EXPECT_EQ(line.substr(0, half).find(' '), std::string::npos) << line;
            EXPECT_EQ(line.find_first_not_of(' ', half + 1), std::string::npos) << line;
        }
        expect_4_to_3(static_cast<long>(lines[0].size()), 23, 10, 20);
    }
}

// The control data "k=v,k=v" of a kitty graphics command as a map.
std::map<std::string, std::string> kitty_keys(const std::string& control)
{
    std::map<std::string, std::string> keys;
    for (size_t at = 0; at < control.size();) {
        const size_t comma = std::min(control.find(',', at), control.size());
        const std::string pair = control.substr(at, comma - at);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) keys[pair.substr(0, equals)] = pair.substr(equals + 1);
        at = comma + 1;
    }
    return keys;
}

// Base64 with padding at the end of each piece that was encoded on its own.
bytes base64_decoded(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes out;
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        if (c == '=') {
            held = 0;
            continue;
        }
        bits = bits << 6 | static_cast<uint32_t>(digits.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held & 0xFF));
        }
    }
    return out;
}

TEST_F(terminal, kitty_gets_the_picture_at_its_own_size_packed_with_zlib_for_4_to_3_cells)
{
    // Cells of unknown size (10 x 20), of 10 x 16; a screen of 1920 x 1080 pixels; a large one.
    for (const terminal_size size : {terminal_size{80, 24, 0, 0}, terminal_size{80, 24, 800, 384},
                                     terminal_size{192, 54, 1920, 1080}, terminal_size{400, 150, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows << " cells, " << size.pixel_width
                                        << " x " << size.pixel_height << " pixels");
        const terminal_output done = vgaview_on_terminal(one_colour, {"TERM=xterm-kitty"}, size);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        const screen_reading screen = read_screen(done.out);
        expect_terminal_as_found(screen);
        ASSERT_FALSE(screen.apc.empty());
        EXPECT_LT(done.out.size(), 20000u) << "one colour packs small";

        // Commands "G keys;payload": the first holds the keys of the image, each "m=1" but the
        // last says that more follow.
        std::string payload;
        std::map<std::string, std::string> keys;
        for (size_t i = 0; i < screen.apc.size(); ++i) {
            const std::string& command = screen.apc[i];
            ASSERT_EQ(command[0], 'G');
            const size_t semi = command.find(';');
            const auto these = kitty_keys(command.substr(1, semi - 1));
            if (i == 0) keys = these;
            EXPECT_EQ(these.at("m"), i + 1 < screen.apc.size() ? "1" : "0");
            payload += command.substr(semi + 1);
        }
        EXPECT_EQ(keys["a"], "T");
        EXPECT_EQ(keys["q"], "2") << "the terminal answers nothing into the shell's input";
        ASSERT_EQ(keys["s"], "320");
        ASSERT_EQ(keys["v"], "200");
        ASSERT_EQ(keys["o"], "z");
        const int columns = std::stoi(keys.at("c")), rows = std::stoi(keys.at("r"));
        EXPECT_LE(columns, size.columns);
        EXPECT_LE(rows, size.rows - 1);
        const int cell_width = size.pixel_width ? size.pixel_width / size.columns : 10;
        const int cell_height = size.pixel_height ? size.pixel_height / size.rows : 20;
        expect_4_to_3(columns, rows, cell_width, cell_height);

        const bytes packed = base64_decoded(payload);
        const size_t pixel_bytes = keys["f"] == "32" ? 4 : 3;
        ASSERT_EQ(pixel_bytes == 3 ? "24" : "32", keys["f"]);
        bytes pixels(320 * 200 * pixel_bytes);
        uLongf length = pixels.size();
        ASSERT_EQ(uncompress(pixels.data(), &length, packed.data(), packed.size()), Z_OK);
        ASSERT_EQ(length, pixels.size());
        size_t others = 0;
        for (size_t i = 0; i < pixels.size(); i += pixel_bytes)
            others += !near({pixels[i], pixels[i + 1], pixels[i + 2]}, shown, 0);
        EXPECT_EQ(others, 0u);
    }
}

// A sixel image as a terminal draws it: "#n;2;r;g;b" defines colour n in percent, "#n" draws
// with it; each character from '?' to '~' sets the pixels of its six bits in a column of the
// band, "!count" repeats the next one, "$" returns to the band's start and "-" goes to the
// next band.
struct sixel_image {
    int width = 0, height = 0;  // as the raster attributes "1;1;width;height" announce
    std::map<int, rgb> percent;  // the colours defined
    std::vector<int> pixels;  // the colour of each pixel, -1 where none was drawn
    int rows_drawn = 0;  // the lowest row that any sixel reached, and 1
    int at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

sixel_image decoded_sixels(const std::string& dcs)
{
    sixel_image image;
    size_t i = dcs.find('q');
    if (i == std::string::npos) return image;
    const auto number = [&dcs, &i]() {
        int n = 0;
        while (i < dcs.size() && std::isdigit(static_cast<unsigned char>(dcs[i]))) n = n * 10 + (dcs[i++] - '0');
        return n;
    };
    int colour = 0, x = 0, band = 0;
    for (++i; i < dcs.size();) {
        const char c = dcs[i++];
        int repeat = 1;
        if (c == '"') {
            int values[4] = {};
            for (int& v : values) {
                v = number();
                if (i < dcs.size() && dcs[i] == ';') ++i;
            }
            image.width = values[2], image.height = values[3];
            image.pixels.assign(static_cast<size_t>(image.width * image.height), -1);
            continue;
        }
        if (c == '#') {
            colour = number();
            if (i < dcs.size() && dcs[i] == ';') {
                int values[4] = {};
                for (int& v : values) {
                    ++i;
                    v = number();
                }
                if (values[0] == 2) image.percent[colour] = {values[1], values[2], values[3]};
            }
            continue;
        }
        if (c == '$') x = 0;
        if (c == '-') x = 0, ++band;
        if (c != '!' && (c < '?' || c > '~')) continue;
        char sixel = c;
        if (c == '!') {
            repeat = number();
            sixel = dcs[i++];
        }
        for (int r = 0; r < repeat; ++r, ++x)
            for (int bit = 0; bit < 6; ++bit)
                if ((sixel - '?') >> bit & 1) {
                    const int y = band * 6 + bit;
                    image.rows_drawn = std::max(image.rows_drawn, y + 1);
                    if (x < image.width && y < image.height) image.pixels[static_cast<size_t>(y * image.width + x)] = colour;
                }
    }
    return image;
}

// A picture of 16 x 16 blocks, 20 pixels wide and 12 or 13 high, each its own colour of the
// 256: colour n is (n mod 64, n / 4, 37 n mod 64) in the DAC's 6 bits, no two alike, which
// gives each component all 64 levels.
std::string write_blocks(const scratch_folder& folder)
{
    bytes map(768), packed;
    for (int n = 0; n < 256; ++n) {
        const int dac[3] = {n % 64, n / 4, 37 * n % 64};
        for (int c = 0; c < 3; ++c) map[static_cast<size_t>(n * 3 + c)] = static_cast<uint8_t>(dac[c] << 2);
    }
    for (int y = 0; y < 200; ++y)
        for (int block = 0; block < 16; ++block) packed.insert(packed.end(), {0xED, uint8_t(y * 16 / 200 * 16 + block)});
    const std::string blocks = folder.path("blocks.lbm");
    write_file(blocks, picture_file(map, packed, static_cast<uint32_t>(packed.size())));
    return blocks;
}

// Block n's colour on the screen: the DAC's 6 bits as 8, the top two bits again below them
// (as the colour shown above).
rgb block_colour(int n)
{
    const int dac[3] = {n % 64, n / 4, 37 * n % 64};
    rgb colour;
    for (int c = 0; c < 3; ++c) colour[c] = dac[c] << 2 | dac[c] >> 4;
    return colour;
}

TEST_F(terminal, sixel_terminals_get_the_pictures_own_colours_in_whole_cells_above_the_prompt)
{
    const std::string blocks = write_blocks(folder);
    // Each colour as the terminal gets it: the DAC's 6 bits as 8, then in percent.
    const auto percent_of = [](int n) {
        const rgb colour = block_colour(n);
        rgb p;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<int>(std::lround(colour[c] * 100.0 / 255));
        return p;
    };

    const struct {
        const char* term;
        terminal_size size;
    } cases[] = {
        // Cells of unknown size (10 x 20); of 10 x 16; of 9 x 19 in a wide terminal, where the
        // height limits the picture; of 7 x 15.
        {"TERM=foot", {80, 24, 0, 0}},
        {"TERM=mlterm", {80, 24, 800, 384}},
        {"TERM=foot", {200, 40, 1800, 760}},
        {"TERM=mlterm", {100, 30, 700, 450}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.term << ", " << c.size.columns << " x " << c.size.rows << " cells, "
                                        << c.size.pixel_width << " x " << c.size.pixel_height << " pixels");
        const terminal_output done = vgaview_on_terminal(blocks, {c.term}, c.size);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        const screen_reading screen = read_screen(done.out);
        expect_terminal_as_found(screen);
        ASSERT_EQ(screen.dcs.size(), 1u);
        const sixel_image image = decoded_sixels(screen.dcs[0]);
        ASSERT_GT(image.width, 0);

        // Whole rows of cells, the last line of the terminal left for the prompt; 4:3 within a
        // cell's width.
        const int cell_width = c.size.pixel_width ? c.size.pixel_width / c.size.columns : 10;
        const int cell_height = c.size.pixel_height ? c.size.pixel_height / c.size.rows : 20;
        EXPECT_EQ(image.height % cell_height, 0) << image.height;
        EXPECT_LE(image.height / cell_height, c.size.rows - 1);
        EXPECT_EQ(image.rows_drawn, image.height) << "sixels below the image";
        EXPECT_LE(image.width, c.size.columns * cell_width);
        EXPECT_LE(std::abs(image.width * 3 - image.height * 4), 4 * cell_width) << image.width << " x " << image.height;
        ASSERT_LE(image.height / cell_height, c.size.rows - 1);

        // Every pixel drawn, in the picture's colour at that place: the middle of each block
        // is that block's colour; no pixel anywhere has a colour that the picture lacks.
        std::set<rgb> palette;
        for (int n = 0; n < 256; ++n) palette.insert(percent_of(n));
        size_t undrawn = 0, foreign = 0;
        for (const int colour : image.pixels) {
            undrawn += colour < 0;
            foreign += colour >= 0 && (!image.percent.count(colour) || !palette.count(image.percent.at(colour)));
        }
        EXPECT_EQ(undrawn, 0u);
        EXPECT_EQ(foreign, 0u);
        for (int n = 0; n < 256; ++n) {
            const int x = (n % 16 * 20 + 10) * image.width / 320;
            const int y = static_cast<int>((n / 16 * 12.5 + 6) * image.height / 200);
            const int colour = image.at(x, y);
            ASSERT_TRUE(image.percent.count(colour)) << n;
            EXPECT_EQ(image.percent.at(colour), percent_of(n)) << "block " << n;
        }
        EXPECT_EQ(on_terminal({VGAVIEW}, {c.term}).out, "") << "an empty tail shows nothing";
    }
}

// Where a terminal leaves the text cursor after a sixel image, with sixel scrolling on (as it
// is unless DECSDM is set): xterm as a VT340 in the line of the last band of sixels, which is
// the image's last line here; foot and mlterm in the line under the image, scrolling the
// screen when that is below its bottom. Either scrolls the screen first where the image
// would reach below it.
enum class sixel_cursor { on_last_line, under_image };

struct screen_after {
    int image_top = 0;  // the image's first line on the screen; negative when scrolled off
    int image_lines = 0;
    // The lines from the image's top to the one where its last band of sixels begins: the
    // lines that it takes, but for a few pixels at most that the prompt's line covers.
    int band_lines = 0;
    int images = 0;
    int row = 0, column = 0;  // the cursor
};

// The output read by a terminal of `lines` lines whose cursor starts at the start of line
// `row`, with cells `cell_height` pixels tall: the lines move with LF (ONLCR makes it CR LF on
// the way), CR, the cursor's movement up and down (CUU, CUD), DECSC and DECRC (the saved
// place is a place on the screen, whatever scrolls), and the sixel images.
screen_after read_lines(const std::string& out, int lines, int row, int cell_height, sixel_cursor rule)
{
    screen_after screen;
    screen.row = row;
    int saved_row = 0, saved_column = 0;
    const auto scroll = [&screen](int by) { screen.image_top -= by; };
    const auto line_feed = [&] {
        if (screen.row == lines - 1) scroll(1);
        else ++screen.row;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\r') {
            screen.column = 0;
        } else if (c == '\n') {
            line_feed();
        } else if (c == '\033' && i + 1 < out.size()) {
            const char next = out[++i];
            if (next == '7') saved_row = screen.row, saved_column = screen.column;
            if (next == '8') screen.row = saved_row, screen.column = saved_column;
            if (next == '[') {
                const size_t end = out.find_first_not_of("0123456789;?", i + 1);
                if (end == std::string::npos) break;
                const int n = std::max(1, std::atoi(out.c_str() + i + 1));
                if (out[end] == 'A') screen.row = std::max(0, screen.row - n);
                if (out[end] == 'B') screen.row = std::min(lines - 1, screen.row + n);
                i = end;
            }
            if (next == 'P') {
                const size_t end = out.find("\033\\", i);
                if (end == std::string::npos) break;
                const sixel_image image = decoded_sixels(out.substr(i + 1, end - i - 1));
                ++screen.images;
                screen.image_lines = (image.height + cell_height - 1) / cell_height;
                screen.band_lines = (image.height - 1) / 6 * 6 / cell_height + 1;
                screen.image_top = screen.row;
                if (screen.row + screen.image_lines > lines) {
                    scroll(screen.row + screen.image_lines - lines);
                    screen.row = lines - screen.image_lines;
                }
                if (rule == sixel_cursor::on_last_line) {
                    // Where that line is the screen's last, xterm scrolls the screen by one.
                    screen.row += (image.height - 1) / 6 * 6 / cell_height;
                    if (screen.row == lines - 1) scroll(1);
                } else {
                    screen.row += screen.image_lines - 1;
                    line_feed();
                }
                i = end + 1;
            }
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            ++screen.column;
        }
    }
    return screen;
}

TEST_F(terminal, sixels_stay_whole_with_the_prompt_right_under_them_in_xterm_foot_and_mlterm)
{
    const struct {
        const char* name;
        sixel_cursor rule;
    } terminals[] = {{"xterm", sixel_cursor::on_last_line}, {"foot", sixel_cursor::under_image},
                     {"mlterm", sixel_cursor::under_image}};
    // Cells of unknown size (10 x 20); of 10 x 16; of 7 x 15, the picture not a whole number
    // of bands; two lines in all; two lines of 17 pixels in xterm, which counts its border of
    // 2 pixels each side in the size that it says (38, as if the cells were 19 high).
    struct sizes {
        terminal_size said;
        int cell_height;  // the cells' true height
        bool xterm_only;
    };
    for (const sizes s : {sizes{{80, 24, 0, 0}, 20, false}, sizes{{80, 24, 800, 384}, 16, false},
                          sizes{{100, 30, 700, 450}, 15, false}, sizes{{80, 2, 800, 32}, 16, false},
                          sizes{{80, 2, 644, 38}, 17, true}}) {
        const terminal_size size = s.said;
        const int cell_height = s.cell_height;
        const terminal_output done = vgaview_on_terminal(one_colour, {"TERM=foot"}, size);
        EXPECT_EQ(done.code, 0);
        ASSERT_EQ(read_screen(done.out).dcs.size(), 1u);
        for (const auto& kind : terminals) {
            if (s.xterm_only && kind.rule != sixel_cursor::on_last_line) continue;
            // The cursor at the top of a cleared screen, and at the bottom of a full one.
            for (const int start : {0, size.rows - 1}) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << size.columns << " x " << size.rows
                                                << " cells, " << size.pixel_height << " pixels high, from line "
                                                << start);
                const screen_after screen = read_lines(done.out, size.rows, start, cell_height, kind.rule);
                EXPECT_EQ(screen.images, 1);
                EXPECT_GE(screen.image_top, 0) << "the picture's top scrolled off";
                EXPECT_EQ(screen.image_top, std::min(start, size.rows - 1 - screen.band_lines))
                    << "the picture's top scrolled off, or down the screen";
                EXPECT_EQ(screen.row, screen.image_top + screen.band_lines) << "the prompt's line";
                EXPECT_EQ(screen.column, 0);
            }
        }
    }
}

// --- The terminals themselves: xterm as a VT340 and mlterm on Xvfb, foot on sway ---

// A screenshot's pixels, red, green and blue bytes a pixel; empty where it could not be read.
struct screenshot {
    int width = 0, height = 0;
    bytes pixels;
    // The lines of the screenshot that hold at least `least` pixels of the colour.
    std::vector<int> lines_of(const rgb& colour, int least) const
    {
        std::vector<int> lines;
        for (int y = 0; y < height; ++y) {
            int count = 0;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
                count += p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
            }
            if (count >= least) lines.push_back(y);
        }
        return lines;
    }
};

screenshot read_screenshot(const std::string& png)
{
    const program_output ppm = run({"/usr/bin/convert", png, "-depth", "8", "ppm:-"}, {}, 10s);
    screenshot shot;
    int header = 0;
    if (ppm.code != 0 || sscanf(ppm.out.c_str(), "P6 %d %d 255%n", &shot.width, &shot.height, &header) != 2) return {};
    const size_t start = static_cast<size_t>(header) + 1;
    if (ppm.out.size() != start + static_cast<size_t>(shot.width) * shot.height * 3) return {};
    shot.pixels.assign(ppm.out.begin() + static_cast<long>(start), ppm.out.end());
    return shot;
}

// A desktop for the terminals: Xvfb, or sway headless; each with its way to take a
// screenshot.
class desktop {
public:
    virtual ~desktop() = default;
    virtual environment_changes client() const = 0;
    // The whole screen; empty where it could not be taken.
    virtual screenshot shot() const = 0;
};

class x_desktop : public desktop {
public:
    environment_changes client() const override { return {"DISPLAY=" + server.display, "WAYLAND_DISPLAY"}; }
    screenshot shot() const override
    {
        const std::string path = folder.path("shot.png");
        unlink(path.c_str());
        return run({"/usr/bin/import", "-display", server.display, "-window", "root", path}, {}, 10s).code == 0
                   ? read_screenshot(path)
                   : screenshot{};
    }
    bool started() const { return !server.display.empty(); }

private:
    x_server server;
    scratch_folder folder;
};

class sway_desktop : public desktop {
public:
    // Waited for at most until deadline.
    explicit sway_desktop(std::chrono::steady_clock::time_point deadline)
        : sway(1024, 768, 1, "default_border none\nfor_window [app_id=\"foot\"] floating enable\n",
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))
    {
    }
    bool started() const { return !sway.socket.empty(); }
    environment_changes client() const override { return sway.client(); }
    screenshot shot() const override { return {sway.width, sway.height, sway.screenshot()}; }

private:
    headless_sway sway;
};

// The tests' own program, which a terminal runs to wait for its size in pixels (below).
std::string test_program()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The tests' program run in a terminal with VGAVIEW_TEST_WAIT_FOR_PIXELS set: it waits
// until the terminal on standard input is 80 x 24 cells and says their size in pixels, then
// ends (with 1 after 10 s without).
const bool waited_for_pixels = [] {
    if (!getenv("VGAVIEW_TEST_WAIT_FOR_PIXELS")) return false;
    for (int i = 0; i < 1000; ++i) {
        winsize size = {};
        if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col == 80 && size.ws_row == 24 && size.ws_xpixel &&
            size.ws_ypixel)
            _exit(0);
        usleep(10000);
    }
    _exit(1);
}();

// A terminal program: its command line up to the command that it runs.
struct terminal_program {
    const char* name;
    std::vector<std::string> argv;
    bool wayland;
    // Shipped by every Debian release that vgaview builds on; mlterm is not in Debian 13.
    bool in_every_release = true;
};

// A terminal that this release of Debian does not ship is left out, and the test says so;
// one that it ships and is missing skips the test (which a CI run does not allow).
bool left_out(const terminal_program& program)
{
    if (program.in_every_release || access(program.argv[0].c_str(), X_OK) == 0) return false;
    std::cout << program.name << " is left out: this release of Debian does not ship it\n";
    return true;
}

const rgb prompt_colour = {255, 0, 255};

// The screen of a terminal that ran vgaview on picture, with the environment changes that
// `env` takes and standard input the terminal or not (so that vgaview asks the terminal what
// it offers or not), where the screen was full and the cursor on its last line, as after a
// long listing; then showed a "prompt" of colour 201 of the 256 (255 0 255). Nothing, and why,
// where the terminal or its desktop is not there, or the prompt did not show within the time.
struct terminal_shot {
    screenshot shot;
    std::string missing;
};

terminal_shot after_vgaview(const terminal_program& program, const scratch_folder& folder, const std::string& picture,
                            const std::string& env, bool input_from_terminal)
{
    if (access(program.argv[0].c_str(), X_OK) != 0) return {{}, program.argv[0] + " is not installed"};
    // The script goes on once the terminal says the size of its cells in pixels: foot says it
    // only once it has its window.
    const std::string script = folder.path("draw.sh");
    std::ofstream(script) << "VGAVIEW_TEST_WAIT_FOR_PIXELS=1 '" << test_program() << "' || exit\n"
                          << "i=0; while [ $i -lt 100 ]; do echo; i=$((i+1)); done\n"
                          << "env -u DISPLAY -u WAYLAND_DISPLAY " << env << " '" << VGAVIEW << "' '" << picture << "'"
                          << (input_from_terminal ? "" : " </dev/null") << "\n"
                          << "printf '\\033[48;5;201m%s\\033[0m' '                '\n"
                          << "exec sleep 120\n";
    // Each terminal a fraction of the suite's minute at most.
    const auto deadline = std::chrono::steady_clock::now() + 12s;
    std::unique_ptr<desktop> screen;
    if (program.wayland) {
        auto sway = std::make_unique<sway_desktop>(deadline);
        if (!sway->started()) return {{}, "sway did not start"};
        screen = std::move(sway);
    } else {
        auto x = std::make_unique<x_desktop>();
        if (!x->started()) return {{}, "Xvfb did not start"};
        screen = std::move(x);
    }
    std::vector<std::string> argv = program.argv;
    argv.insert(argv.end(), {"/bin/sh", script});
    environment_changes changes = screen->client();
    changes.push_back("LANG=C.UTF-8");
    const pid_t drawing = start(argv, changes);

    // Screenshots until the prompt shows: it comes after the picture.
    terminal_shot taken = {{}, "no prompt within the time"};
    while (taken.missing == "no prompt within the time" && std::chrono::steady_clock::now() < deadline) {
        taken.shot = screen->shot();
        if (!taken.shot.lines_of(prompt_colour, 16).empty()) taken.missing.clear();
        else std::this_thread::sleep_for(50ms);
    }
    kill(drawing, SIGTERM);
    wait_for(drawing, 10s);
    return taken;
}

// The terminals of Debian that draw pictures: xterm as a VT340 (sixels), mlterm and foot.
const terminal_program xterm_vt340 = {"xterm",
                                      {"/usr/bin/xterm", "-geometry", "80x24+0+0", "-ti", "vt340", "-xrm",
                                       "XTerm*numColorRegisters:256", "-fa", "Monospace", "-fs", "10", "-e"},
                                      false};
const terminal_program mlterm = {"mlterm", {"/usr/bin/mlterm", "-g", "80x24+0+0", "-e"}, false, false};
// foot's font at a size in pixels of its own, not one made from the output's DPI, which foot
// learns (and changes its cells for) only after its window shows.
const terminal_program foot = {
    "foot", {"/usr/bin/foot", "-o", "dpi-aware=no", "-f", "monospace:pixelsize=15", "-W", "80x24"}, true};

TEST_F(terminal, in_xterm_foot_and_mlterm_the_sixels_are_whole_and_the_prompt_right_under_them)
{
    // Red at the top (rows 0 to 19), green, blue at the bottom (180 to 199).
    bytes map(768), packed;
    const uint8_t colours[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::copy(std::begin(colours), std::end(colours), map.begin());
    for (int y = 0; y < 200; ++y) {
        const uint8_t colour = y < 20 ? 1 : y < 180 ? 2 : 3;
        packed.insert(packed.end(), {0x81, colour, 0x81, colour, 0xC1, colour});
    }
    const std::string bands = folder.path("bands.lbm");
    write_file(bands, picture_file(map, packed, static_cast<uint32_t>(packed.size())));
    const rgb red = {255, 0, 0}, blue = {0, 0, 255};

    for (const terminal_program& program : {xterm_vt340, mlterm, foot}) {
        SCOPED_TRACE(program.name);
        if (left_out(program)) continue;
        // xterm names no graphics in TERM, and is asked.
        const terminal_shot taken = after_vgaview(program, folder, bands, "", true);
        if (!taken.missing.empty() && !taken.missing.starts_with("no ")) GTEST_SKIP() << taken.missing;
        ASSERT_EQ(taken.missing, "");
        const std::vector<int> prompt = taken.shot.lines_of(prompt_colour, 16), top = taken.shot.lines_of(red, 16),
                               bottom = taken.shot.lines_of(blue, 16);
        ASSERT_FALSE(top.empty()) << "no picture";
        ASSERT_FALSE(bottom.empty()) << "no picture";
        // The red tenth of the picture whole: a line of cells lost at the top takes a cell's
        // height off it. The prompt in the line right under the blue.
        const int height = bottom.back() - top.front() + 1;
        EXPECT_NEAR(top.back() - top.front() + 1, height / 10.0, 1) << "the picture's top, of " << height << " lines";
        EXPECT_NEAR(bottom.back() - bottom.front() + 1, height / 10.0, 1) << "the picture's bottom";
        EXPECT_EQ(prompt.front(), bottom.back() + 1) << "the prompt's line";
    }
}

TEST_F(terminal, in_xterm_foot_and_mlterm_sixel_colours_come_within_2_of_255_of_the_dacs)
{
    // In whole percent, 101 levels for the DAC's 64: within 1.3 of 255 sent, and the
    // terminal's own rounding back.
    const std::string blocks = write_blocks(folder);
    for (const terminal_program& program : {xterm_vt340, mlterm, foot}) {
        SCOPED_TRACE(program.name);
        if (left_out(program)) continue;
        const terminal_shot taken = after_vgaview(program, folder, blocks, "", true);
        if (!taken.missing.empty() && !taken.missing.starts_with("no ")) GTEST_SKIP() << taken.missing;
        ASSERT_EQ(taken.missing, "");
        // The colours of the screenshot that cover a block's worth of pixels, at the least.
        std::map<rgb, int> count;
        for (size_t i = 0; i < taken.shot.pixels.size(); i += 3)
            ++count[{taken.shot.pixels[i], taken.shot.pixels[i + 1], taken.shot.pixels[i + 2]}];
        std::vector<rgb> areas;
        for (const auto& [colour, pixels] : count)
            if (pixels >= 100) areas.push_back(colour);
        int farthest = 0, exact = 0;
        for (int n = 0; n < 256; ++n) {
            const rgb wanted = block_colour(n);
            int nearest = 256;
            for (const rgb& colour : areas) {
                int by = 0;
                for (int c = 0; c < 3; ++c) by = std::max(by, std::abs(colour[c] - wanted[c]));
                nearest = std::min(nearest, by);
            }
            farthest = std::max(farthest, nearest);
            exact += nearest == 0;
        }
        EXPECT_LE(farthest, 2) << exact << " of the 256 colours exact";
    }
}

TEST_F(terminal, in_xterm_foot_and_mlterm_character_cells_of_one_colour_show_it_in_every_pixel)
{
    // ffff55, which a full block's seam showed as ffff7f in xterm. xterm's own font, where it
    // has no full block (on a Debian without xfonts-base), and an outline font. Standard input
    // elsewhere, so that the terminals are not asked for sixels.
    bytes map = test_colour_map();
    const uint8_t yellow[] = {255, 255, 85};
    std::copy(std::begin(yellow), std::end(yellow), map.begin() + 3);
    bytes flat;
    for (int i = 0; i < 500; ++i) flat.insert(flat.end(), {0x81, 1});
    const std::string picture = folder.path("yellow.lbm");
    write_file(picture, picture_file(map, flat, static_cast<uint32_t>(flat.size())));

    const terminal_program xterm_font = {"xterm", {"/usr/bin/xterm", "-geometry", "80x24+0+0", "-e"}, false};
    for (const terminal_program& program : {xterm_font, xterm_vt340, mlterm, foot}) {
        if (left_out(program)) continue;
        SCOPED_TRACE(testing::Message() << program.name << " " << program.argv[program.argv.size() - 2]);
        const terminal_shot taken =
            after_vgaview(program, folder, picture, "TERM=xterm-256color COLORTERM=truecolor", false);
        if (!taken.missing.empty() && !taken.missing.starts_with("no ")) GTEST_SKIP() << taken.missing;
        ASSERT_EQ(taken.missing, "");
        // Every pixel from the first line of yellow to the last, and from its first column to
        // its last, one colour: yellow, or the nearest that the terminal has (mlterm takes
        // the nearest of the 256 colours, ffff5f).
        const screenshot& shot = taken.shot;
        const auto pixel = [&shot](int x, int y) {
            const uint8_t* p = shot.pixels.data() + (static_cast<size_t>(y) * shot.width + x) * 3;
            return rgb{p[0], p[1], p[2]};
        };
        int left = shot.width, right = -1, first = shot.height, last = -1;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (near(pixel(x, y), {255, 255, 85}, 12)) {
                    left = std::min(left, x), right = std::max(right, x);
                    first = std::min(first, y), last = std::max(last, y);
                }
        if (right < left + 100 || last < first + 100) {
            ADD_FAILURE() << "no picture of yellow";
            continue;
        }
        const rgb colour = pixel(left, first);
        std::map<rgb, size_t> others;
        for (int y = first; y <= last; ++y)
            for (int x = left; x <= right; ++x)
                if (pixel(x, y) != colour) ++others[pixel(x, y)];
        EXPECT_TRUE(others.empty()) << others.size() << " other colours in " << right - left + 1 << " x "
                                    << last - first + 1 << " pixels, " << others.begin()->second << " of "
                                    << others.begin()->first[0] << " " << others.begin()->first[1] << " "
                                    << others.begin()->first[2];
    }
}

TEST_F(terminal, odd_sizes_keep_the_picture_inside_the_terminal_and_the_prompt_line_free)
{
    // Cells of 100 x 1 pixels, one row, one column, cells far taller than wide.
    for (const terminal_size size : {terminal_size{80, 24, 8000, 24}, terminal_size{80, 1, 0, 0},
                                     terminal_size{1, 24, 0, 0}, terminal_size{80, 24, 80, 2400}}) {
        SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows << " cells, " << size.pixel_width
                                        << " x " << size.pixel_height << " pixels");
        const terminal_output done = vgaview_on_terminal(one_colour, true_colour, size);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        const screen_reading screen = read_screen(done.out);
        expect_terminal_as_found(screen);
        EXPECT_GE(screen.line_widths.size(), 1u);
        EXPECT_LE(screen.line_widths.size(), std::max(1, size.rows - 1));
        for (const int width : screen.line_widths) {
            EXPECT_GE(width, 1);
            EXPECT_LE(width, size.columns);
        }
    }
}

TEST_F(terminal, a_signal_while_drawing_closes_what_is_open_and_ends_by_the_signal)
{
    // A large terminal and a picture of many colours: the output fills the terminal's buffer,
    // so the signal comes in the middle of it.
    const terminal_size large = {120, 40, 0, 0};
    for (const environment_changes& kind :
         std::vector<environment_changes>{true_colour, {"TERM=foot"}, {"TERM=xterm-kitty"}}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << kind[0] << ", signal " << signal);
            const terminal_output done = vgaview_on_terminal(many_colours, kind, large, {.signal = signal});
            EXPECT_EQ(done.code, 128 + signal);
            ASSERT_FALSE(done.out.empty());
            expect_terminal_as_found(read_screen(done.out));
        }
    }
}

TEST_F(terminal, a_full_non_blocking_terminal_is_waited_for_and_gets_the_whole_picture)
{
    const terminal_size large = {120, 40, 0, 0};
    for (const environment_changes& kind :
         std::vector<environment_changes>{true_colour, {"TERM=foot"}, {"TERM=xterm-kitty"}}) {
        SCOPED_TRACE(kind[0]);
        const terminal_output done = vgaview_on_terminal(many_colours, kind, large, {.non_blocking = true});
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, "");
        const screen_reading screen = read_screen(done.out);
        expect_terminal_as_found(screen);
        if (kind[0] == true_colour[0]) {
            EXPECT_EQ(screen.line_widths.size(), 39u);
        } else if (kind[0] == "TERM=xterm-kitty") {
            ASSERT_FALSE(screen.apc.empty());
            EXPECT_EQ(screen.apc.back().substr(0, 5), "Gm=0;") << "the last command";
        } else {
            // Every band of six rows that the raster attributes announce, "-" between them.
            ASSERT_EQ(screen.dcs.size(), 1u);
            const std::string& sixels = screen.dcs[0];
            int aspect_num, aspect_den, width, height;
            ASSERT_EQ(sscanf(sixels.c_str() + sixels.find('"'), "\"%d;%d;%d;%d", &aspect_num, &aspect_den, &width,
                             &height), 4);
            EXPECT_GE(std::count(sixels.begin(), sixels.end(), '-'), (height + 5) / 6 - 1);
        }
    }
}

TEST_F(terminal, a_signal_ignored_from_the_start_stays_ignored)
{
    // As under nohup: the hangup does not stop the drawing.
    const std::string ignoring = "trap '' HUP && exec \"$0\" \"$@\"";
    const terminal_output done =
        on_terminal({"/bin/sh", "-c", ignoring, VGAVIEW, many_colours}, true_colour, {120, 40, 0, 0}, {.signal = SIGHUP});
    EXPECT_EQ(done.code, 0);
    const screen_reading screen = read_screen(done.out);
    EXPECT_EQ(screen.line_widths.size(), 39u);
    expect_terminal_as_found(screen);
}

TEST_F(terminal, a_limit_on_memory_ends_it_drawn_or_with_one_line)
{
    for (const int kilobytes : {30000, 100000}) {
        const std::string limit = "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"";
        if (on_terminal({"/bin/sh", "-c", limit, VGAVIEW}, {"TERM=xterm-256color"}).code != 0) {
            GTEST_SKIP() << "vgaview does not start within " << kilobytes << " KB";
        }
        for (const char* term : {"TERM=xterm-256color", "TERM=foot", "TERM=xterm-kitty"}) {
            SCOPED_TRACE(testing::Message() << term << ", " << kilobytes << " KB");
            const terminal_output done = on_terminal({"/bin/sh", "-c", limit, VGAVIEW, one_colour}, {term});
            ASSERT_TRUE(done.code) << "still running";
            EXPECT_EQ(done.code, 0);
            if (done.err.empty()) {
                EXPECT_FALSE(done.out.empty());
                expect_terminal_as_found(read_screen(done.out));
            } else {
                EXPECT_EQ(done.out, "");
                EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
                EXPECT_TRUE(done.err.starts_with("vgaview: ")) << done.err;
            }
        }
    }
}

TEST_F(terminal, a_display_that_cannot_be_reached_leaves_the_terminal)
{
    const terminal_output done = vgaview_on_terminal(
        one_colour, {"DISPLAY=/nonexistent/x11-socket:0", "TERM=xterm-256color", "COLORTERM=truecolor"});
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(read_screen(done.out).colours, std::set<rgb>{shown});
}

TEST_F(terminal, no_display_and_no_terminal_is_one_line_of_error)
{
    const program_output done = run({VGAVIEW, one_colour}, no_display);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    EXPECT_NE(done.err.find("no screen"), std::string::npos) << done.err;

    const program_output empty = run({VGAVIEW}, no_display);
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.err, "") << "the screen stayed as it was: nothing to show";
}

} // namespace
