// vgaview's window in a real X server (Xvfb): what it shows, read back with ImageMagick's
// import, and how it ends, driven with xdotool.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>

#include "program_runs.hpp"
#include "screens.hpp"

namespace {

// The tools and the Debian packages that hold them.
struct tool {
    const char* path;
    const char* package;
};
constexpr tool tools[] = {{"/usr/bin/Xvfb", "xvfb"}, {"/usr/bin/xdotool", "xdotool"}, {"/usr/bin/import", "imagemagick"}};

// Xvfb on a display number that it picks itself (-displayfd), stopped at the end.
class x_server {
public:
    x_server()
    {
        int numbers[2];
        if (pipe(numbers) != 0) return;
        // Xvfb writes the number of the display that it took to the pipe, once it is ready.
        pid = start({"/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp"});
        close(numbers[1]);
        pollfd ready = {numbers[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&ready, 1, 10000) == 1 && read(numbers[0], number, sizeof number - 1) > 0)
            display = ":" + std::to_string(atoi(number));
        close(numbers[0]);
    }
    ~x_server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_for(pid, 5s);
        }
    }
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    std::string display;  // empty when it did not start

private:
    pid_t pid = -1;
};

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const rgb& c)
{
    return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

struct screenshot {
    int width = 0, height = 0;
    std::vector<rgb> pixels;
    rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The DAC's 6 bits as the window shows them.
rgb shown(uint8_t r, uint8_t g, uint8_t b)
{
    return {png_level(r), png_level(g), png_level(b)};
}

// Four quadrants of registers 1, 2 (top) and 3, 4 (bottom), the top ones 50 rows high.
constexpr int top_rows = 50;
const rgb quadrant_colours[4] = {shown(50, 10, 30), shown(5, 60, 20), shown(33, 33, 63), shown(63, 40, 0)};

bytes quadrant_picture()
{
    bytes map(768, 0);
    const uint8_t dac[4][3] = {{50, 10, 30}, {5, 60, 20}, {33, 33, 63}, {63, 40, 0}};
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 3; ++c) map[(q + 1) * 3 + c] = static_cast<uint8_t>(dac[q][c] << 2);
    bytes packed;
    for (int y = 0; y < 200; ++y)
        for (int half = 0; half < 2; ++half) {
            const uint8_t colour = static_cast<uint8_t>((y < top_rows ? 1 : 3) + half);
            packed.insert(packed.end(), {0x81, colour, 0xE1, colour});  // 128 + 32 pixels
        }
    return picture_file(map, packed, static_cast<uint32_t>(packed.size()));
}

class window : public testing::Test {
protected:
    void SetUp() override
    {
        for (const tool& t : tools)
            if (access(t.path, X_OK) != 0)
                GTEST_SKIP() << t.path << " is missing: install Debian's " << t.package << " (scripts/install-deps)";
        server = std::make_unique<x_server>();
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        write_file(quadrants, quadrant_picture());
    }

    void TearDown() override
    {
        if (viewer > 0) wait_for(viewer, 0ms);  // killed if still running
        server.reset();
    }

    // A shell command line against the server, and what it printed.
    std::string x_command(const std::string& command)
    {
        const program_output done = run({"/bin/sh", "-c", command}, {"DISPLAY=" + server->display}, 10s);
        return done.out;
    }

    void start_viewer(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW};
        argv.insert(argv.end(), words.begin(), words.end());
        viewer = start(argv, {"DISPLAY=" + server->display, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    }

    // The id of the window whose name holds part, once it shows; 0 after 5 s without.
    unsigned long window_named(const std::string& part)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string ids = x_command("xdotool search --onlyvisible --name '" + part + "'");
            if (!ids.empty()) return std::stoul(ids);
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }

    screenshot take(unsigned long id)
    {
        std::istringstream ppm(x_command("import -window " + std::to_string(id) + " -depth 8 ppm:-"));
        screenshot shot;
        std::string magic;
        int maximum = 0;
        ppm >> magic >> shot.width >> shot.height >> maximum;
        ppm.get();
        if (magic != "P6" || maximum != 255) return {};
        shot.pixels.resize(static_cast<size_t>(shot.width * shot.height));
        ppm.read(reinterpret_cast<char*>(shot.pixels.data()), static_cast<std::streamsize>(shot.pixels.size() * 3));
        return shot;
    }

    // The screenshot once the point (x, y) shows colour, or the last one taken after 3 s.
    screenshot take_when(unsigned long id, int x, int y, rgb colour)
    {
        const auto end = std::chrono::steady_clock::now() + 3s;
        screenshot shot = take(id);
        while (std::chrono::steady_clock::now() < end &&
               (shot.pixels.empty() || x >= shot.width || y >= shot.height || !(shot.at(x, y) == colour))) {
            std::this_thread::sleep_for(20ms);
            shot = take(id);
        }
        return shot;
    }

    // Asks the window to close, as a desktop's close button does (ICCCM's WM_DELETE_WINDOW).
    void ask_to_close(unsigned long id)
    {
        Display* x = XOpenDisplay(server->display.c_str());
        ASSERT_NE(x, nullptr);
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, id, False, NoEventMask, &event);
        XCloseDisplay(x);
    }

    std::unique_ptr<x_server> server;
    scratch_folder folder;
    const std::string quadrants = folder.path("quadrants.lbm");
    pid_t viewer = -1;
};

TEST_F(window, shows_the_frame_through_the_dac_at_4_to_3_sharp_and_letterboxed)
{
    start_viewer({quadrants});
    const unsigned long id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(x_command("xdotool getwindowname " + std::to_string(id)), quadrants + " - vgaview\n");

    // 640 x 480: every frame pixel 2 wide and 2.4 high, no bars.
    screenshot shot = take_when(id, 480, 360, quadrant_colours[3]);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    EXPECT_EQ(shot.at(160, 60), quadrant_colours[0]);
    EXPECT_EQ(shot.at(480, 60), quadrant_colours[1]);
    EXPECT_EQ(shot.at(160, 360), quadrant_colours[2]);
    EXPECT_EQ(shot.at(480, 360), quadrant_colours[3]);
    // Row 50 begins at 50 x 2.4 = 120: at square pixels it would be at 40 + 100 = 140.
    EXPECT_EQ(shot.at(100, 117), quadrant_colours[0]);
    EXPECT_EQ(shot.at(100, 123), quadrant_colours[2]);
    EXPECT_EQ(shot.at(319, 2), quadrant_colours[0]);
    EXPECT_EQ(shot.at(320, 2), quadrant_colours[1]);
    EXPECT_EQ(shot.at(0, 0), quadrant_colours[0]) << "no bar above or at the side";
    EXPECT_EQ(shot.at(639, 479), quadrant_colours[3]);
    // Sharp: every pixel of the window is one of the four, none a blend.
    size_t blended = 0;
    for (const rgb& c : shot.pixels)
        blended += std::find(std::begin(quadrant_colours), std::end(quadrant_colours), c) == std::end(quadrant_colours);
    EXPECT_EQ(blended, 0u);

    // Wider than 4:3: the picture 480 high and 640 wide in the middle, black at the sides.
    // At the screen's corner, so that all of it is on the screen and in the screenshot.
    x_command("xdotool windowmove " + std::to_string(id) + " 0 0 && xdotool windowsize " + std::to_string(id) + " 900 480");
    shot = take_when(id, 10, 240, rgb{0, 0, 0});
    ASSERT_EQ(shot.width, 900);
    EXPECT_EQ(shot.at(10, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(129, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(131, 240), quadrant_colours[2]);
    EXPECT_EQ(shot.at(768, 240), quadrant_colours[3]);
    EXPECT_EQ(shot.at(771, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(450, 60), quadrant_colours[1]);
}

TEST_F(window, a_failed_load_shows_the_cleared_frame_named_after_the_file)
{
    // Two words, one name; no such file: the window shows mode 13h's black frame.
    start_viewer({folder.path("no such"), "picture.lbm"});
    const unsigned long id = window_named("no such picture");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(x_command("xdotool getwindowname " + std::to_string(id)), folder.path("no such picture.lbm - vgaview\n"));
    const screenshot shot = take(id);
    ASSERT_EQ(shot.pixels.size(), 640u * 480u);
    EXPECT_EQ(std::count(shot.pixels.begin(), shot.pixels.end(), rgb{0, 0, 0}), 640 * 480);
}

TEST_F(window, a_key_ends_it_with_return_code_0_within_a_second)
{
    // 31,000 runs of one pixel each: drawn as they come, they would take many seconds.
    bytes packed;
    for (int i = 0; i < 31000; ++i) packed.insert(packed.end(), {0x00, uint8_t(1 + i % 2)});
    bytes map(768, 0);
    map[3] = 200, map[7] = 200;
    const std::string path = folder.path("many-runs.lbm");
    write_file(path, picture_file(map, packed, static_cast<uint32_t>(packed.size())));

    const auto started = std::chrono::steady_clock::now();
    start_viewer({path});
    const unsigned long id = window_named("many-runs.lbm");
    ASSERT_NE(id, 0u) << "no window";
    // Red and green pixels by turns, the last of them, pixel 30,999 (row 96, column 279),
    // green; pixel 31,000 is left black.
    const screenshot shot = take_when(id, 559, 231, shown(0, 50, 0));
    ASSERT_EQ(shot.pixels.size(), 640u * 480u);
    EXPECT_EQ(shot.at(1, 1), shown(50, 0, 0));
    EXPECT_EQ(shot.at(3, 1), shown(0, 50, 0));
    EXPECT_EQ(shot.at(559, 231), shown(0, 50, 0));
    EXPECT_EQ(shot.at(561, 231), (rgb{0, 0, 0}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the runs were drawn one by one";

    const auto key = std::chrono::steady_clock::now();
    x_command("xdotool key --window " + std::to_string(id) + " space");
    EXPECT_EQ(wait_for(viewer, 1s), 0);
    viewer = -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - key);
    RecordProperty("key_to_exit_ms", static_cast<int>(ms.count()));
    EXPECT_EQ(x_command("xdotool search --name 'many-runs'"), "") << "the window closed";
}

TEST_F(window, closing_the_window_ends_it)
{
    start_viewer({quadrants});
    unsigned long id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    ask_to_close(id);
    EXPECT_EQ(wait_for(viewer, 1s), 0) << "closed as a desktop closes it";

    // Its connection to the X server cut (xdotool windowkill, as xkill does): it ends too.
    start_viewer({quadrants});
    id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    x_command("xdotool windowkill " + std::to_string(id));
    EXPECT_NE(wait_for(viewer, 1s), std::nullopt) << "killed";
    viewer = -1;
}

TEST_F(window, an_empty_tail_opens_no_window)
{
    start_viewer({});
    EXPECT_EQ(wait_for(viewer, 1s), 0) << "it ended at once, waiting for no key";
    viewer = -1;
    EXPECT_EQ(x_command("xdotool search --name ."), "");
}

} // namespace
