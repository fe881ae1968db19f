// vgaview's window on a real Wayland compositor: weston headless, which has no seat, and weston
// in an Xvfb window, whose seat has the X keyboard. What the window shows is read back through
// weston's screenshooter and ImageMagick, and compared with vgaview-snap's PNG of the same
// picture. The libraries that a run loads are read off the dynamic loader's own report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "program_runs.hpp"

namespace {

// The limit for anything that should happen at once; only a hang takes this long.
constexpr auto patience = 60s;

constexpr int shot_width = 800, shot_height = 600;
constexpr int window_width = 640, window_height = 480;
const std::string testcard = SAMPLES_DIR "/testcard.lbm";

// Xvfb on a display number that it picks itself, stopped at the end.
class x_server {
public:
    x_server()
    {
        int numbers[2];
        if (pipe(numbers) != 0) return;
        pid = start({"/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-noreset"});
        close(numbers[1]);
        pollfd ready = {numbers[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1 &&
            read(numbers[0], number, sizeof number - 1) > 0)
            display = ":" + std::to_string(atoi(number));
        close(numbers[0]);
    }
    ~x_server()
    {
        kill(pid, SIGTERM);
        wait_for(pid, patience);
    }
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    std::string display;  // empty when it did not start

private:
    pid_t pid = -1;
};

// weston with the pixel renderer (so that screenshots read what it shows), on a socket in a
// runtime folder of its own: headless, or in a window on the X display named.
class weston {
public:
    explicit weston(const std::string& x_display = "")
    {
        const std::string backend = x_display.empty() ? "headless-backend.so" : "x11-backend.so";
        pid = start({"/usr/bin/weston", "--backend=" + backend, "--use-pixman", "--socket=wayland-test",
                     "--idle-time=0", "--debug", "--width=" + std::to_string(shot_width),
                     "--height=" + std::to_string(shot_height)},
                    {"XDG_RUNTIME_DIR=" + runtime_folder(), "WAYLAND_DISPLAY",
                     x_display.empty() ? "DISPLAY" : "DISPLAY=" + x_display});
        // weston makes its socket once it takes clients.
        for (auto waited = 0ms; waited < patience; waited += 50ms) {
            struct stat socket_status;
            if (stat(folder.path("wayland-test").c_str(), &socket_status) == 0) {
                ready = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~weston() { stop(); }
    weston(const weston&) = delete;
    weston& operator=(const weston&) = delete;

    void stop()
    {
        if (pid < 0) return;
        kill(pid, SIGTERM);
        wait_for(pid, patience);
        pid = -1;
    }

    // The environment of a client of this compositor, and of no X display.
    environment_changes client() const
    {
        return {"XDG_RUNTIME_DIR=" + folder.path(""), "WAYLAND_DISPLAY=wayland-test", "DISPLAY"};
    }

    // The compositor's output as red, green, blue bytes, shot_width x shot_height; empty where
    // the shot failed.
    bytes screenshot() const
    {
        const std::string shots = folder.path("shots");
        std::filesystem::remove_all(shots);
        std::filesystem::create_directory(shots);
        const program_output shot =
            run({"/bin/sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", shots}, client(), patience);
        if (shot.code != 0) return {};
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            const program_output pixels =
                run({"/usr/bin/convert", entry.path().string(), "-alpha", "off", "-depth", "8", "rgb:-"}, {}, patience);
            if (pixels.code == 0) return bytes(pixels.out.begin(), pixels.out.end());
        }
        return {};
    }

    bool ready = false;

private:
    std::string runtime_folder()
    {
        // libwayland wants the runtime folder to be the user's alone.
        chmod(folder.path("").c_str(), 0700);
        return folder.path("");
    }

    scratch_folder folder;
    pid_t pid = -1;
};

// vgaview-snap's picture of file as red, green, blue bytes, 320 x 200, read by ImageMagick.
bytes expected_screen(const std::string& file)
{
    scratch_folder folder;
    const std::string png = folder.path("snap.png");
    EXPECT_EQ(run({VGAVIEW_SNAP, png, file}, {}, patience).code, 0);
    const program_output pixels = run({"/usr/bin/convert", png, "-depth", "8", "rgb:-"}, {}, patience);
    return bytes(pixels.out.begin(), pixels.out.end());
}

struct place {
    int x, y;
};

// Where the 640 x 480 window shows screen in shot: each VGA pixel at the middle of the block
// of window pixels that it takes (2 wide, 2.4 high), where any way of scaling to the nearest
// pixel puts it. Nothing when no place shows it.
std::optional<place> picture_in(const bytes& shot, const bytes& screen)
{
    if (shot.size() != size_t{shot_width} * shot_height * 3 || screen.size() != 320u * 200u * 3) return std::nullopt;
    auto matches = [&](int left, int top, int step) {
        for (int j = 0; j < 200; j += step)
            for (int i = 0; i < 320; i += step) {
                const int x = left + 2 * i + 1, y = top + (12 * j + 6) / 5;
                if (memcmp(&shot[(size_t{static_cast<unsigned>(y)} * shot_width + static_cast<unsigned>(x)) * 3],
                           &screen[(size_t{static_cast<unsigned>(j)} * 320 + static_cast<unsigned>(i)) * 3], 3) != 0)
                    return false;
            }
        return true;
    };
    for (int top = 0; top <= shot_height - window_height; ++top)
        for (int left = 0; left <= shot_width - window_width; ++left)
            if (matches(left, top, 16) && matches(left, top, 1)) return place{left, top};
    return std::nullopt;
}

// Where the compositor shows screen, once it does; nothing when it did not within patience.
std::optional<place> wait_for_picture(const weston& compositor, const bytes& screen)
{
    for (auto waited = 0ms; waited < patience; waited += 200ms) {
        if (const auto found = picture_in(compositor.screenshot(), screen)) return found;
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

// The shared objects in the memory of process pid, one name a line.
std::string libraries_of(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line, names;
    while (std::getline(maps, line))
        if (line.find(".so") != std::string::npos) names += line.substr(line.rfind('/') + 1) + "\n";
    return names;
}

// A file of vgaview's that gets its output and errors, read at the end.
struct viewer_run {
    explicit viewer_run(const environment_changes& environment)
    {
        const int out = open(folder.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(folder.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid = start({VGAVIEW, testcard}, environment, out, err);
        close(out);
        close(err);
    }
    ~viewer_run()
    {
        if (!ended) kill(pid, SIGKILL), wait_for(pid, patience);
    }
    viewer_run(const viewer_run&) = delete;
    viewer_run& operator=(const viewer_run&) = delete;

    std::optional<int> end()
    {
        ended = true;
        return wait_for(pid, patience);
    }
    std::string errors() const { return read_text(folder.path("err")); }

    scratch_folder folder;
    pid_t pid;
    bool ended = false;
};

TEST(wayland_window, without_a_seat_shows_the_picture_in_a_frame_with_no_opengl_and_ends_by_signal)
{
    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    const bytes screen = expected_screen(testcard);
    viewer_run viewer(compositor.client());
    const auto found = wait_for_picture(compositor, screen);
    ASSERT_TRUE(found) << "the picture never showed: " << viewer.errors();

    // libdecor's title bar above the picture: one colour at its left end, where weston's
    // wallpaper is patterned.
    const bytes shot = compositor.screenshot();
    ASSERT_GE(found->y, 24);
    auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * shot_width + static_cast<size_t>(x)) * 3;
        return std::string(shot.begin() + static_cast<long>(i), shot.begin() + static_cast<long>(i) + 3);
    };
    const std::string bar = at(found->x + 2, found->y - 20);
    for (int y = found->y - 20; y < found->y - 4; ++y)
        for (int x = found->x + 2; x < found->x + 12; ++x) ASSERT_EQ(at(x, y), bar) << x << ", " << y;

    const std::string libraries = libraries_of(viewer.pid);
    EXPECT_NE(libraries.find("libwayland-client.so"), std::string::npos) << libraries;
    for (const char* opengl : {"libEGL", "libGL", "libgbm", "libvulkan"})
        EXPECT_EQ(libraries.find(opengl), std::string::npos) << libraries;

    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
    EXPECT_EQ(viewer.errors(), "");
}

TEST(wayland_window, with_a_seat_a_key_ends_it_quietly)
{
    x_server x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    weston compositor(x.display);
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    viewer_run viewer(compositor.client());
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    // The key goes to weston's X window, and from its seat to the window that has the focus.
    const program_output typed =
        run({"/usr/bin/xdotool", "mousemove", "400", "300", "key", "a"}, {"DISPLAY=" + x.display}, patience);
    ASSERT_EQ(typed.code, 0) << typed.err;
    EXPECT_EQ(viewer.end(), 0);
    EXPECT_EQ(viewer.errors(), "");
}

TEST(wayland_window, the_compositor_going_away_ends_it_in_one_line)
{
    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    viewer_run viewer(compositor.client());
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    compositor.stop();
    EXPECT_EQ(viewer.end(), 1);
    const std::string errors = viewer.errors();
    EXPECT_EQ(errors.rfind("vgaview: the display went away", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// No compositor at the socket named: no window, and with standard output a pipe, vgaview's
// one line.
TEST(wayland_window, no_compositor_at_the_socket_gives_vgaview_s_one_line)
{
    scratch_folder runtime;
    chmod(runtime.path("").c_str(), 0700);
    const program_output done = run({VGAVIEW, testcard},
                                    {"XDG_RUNTIME_DIR=" + runtime.path(""), "WAYLAND_DISPLAY=wayland-none", "DISPLAY"},
                                    patience);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err, "vgaview: no screen to show the picture on: no display for a window, and standard output is "
                        "not a terminal\n");
}

// The shared objects that the dynamic loader reports loading for a run (LD_DEBUG=files),
// one name a line.
std::string loaded_by(const environment_changes& environment, const std::function<void(pid_t)>& while_running)
{
    scratch_folder folder;
    const std::string report = folder.path("loader");
    environment_changes changes = environment;
    changes.push_back("LD_DEBUG=files");
    changes.push_back("LD_DEBUG_OUTPUT=" + report);
    const pid_t viewer = start({VGAVIEW, testcard}, changes);
    while_running(viewer);
    EXPECT_NE(wait_for(viewer, patience), std::nullopt);
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path(""))) {
        std::istringstream lines(read_text(entry.path().string()));
        for (std::string line; std::getline(lines, line);) {
            const size_t file = line.find("file=");
            if (file != std::string::npos &&
                (line.find("needed by") != std::string::npos || line.find("dynamically loaded by") != std::string::npos))
                names += line.substr(file + 5, line.find(' ', file) - file - 5) + "\n";
        }
    }
    return names;
}

TEST(screen_libraries, a_run_loads_only_what_its_screen_needs)
{
    // No screen at all: none of the screens' modules or libraries.
    const std::string without_screen = loaded_by({"DISPLAY", "WAYLAND_DISPLAY"}, [](pid_t) {});
    EXPECT_NE(without_screen.find("libc.so.6\n"), std::string::npos) << without_screen;
    for (const char* screen : {"vgaview-", "libX11", "libwayland", "libchafa", "libglib", "libz.so", "libSDL"})
        EXPECT_EQ(without_screen.find(screen), std::string::npos) << screen << " in " << without_screen;

    x_server x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    // Ended once it has shown: its modules are all loaded by then.
    auto end_when_shown = [](pid_t viewer) {
        std::this_thread::sleep_for(1s);
        kill(viewer, SIGTERM);
    };
    const std::string on_x = loaded_by({"DISPLAY=" + x.display, "WAYLAND_DISPLAY"}, end_when_shown);
    EXPECT_NE(on_x.find("vgaview-xlib.so\n"), std::string::npos) << on_x;
    EXPECT_NE(on_x.find("libX11.so"), std::string::npos) << on_x;
    for (const char* other : {"libwayland", "libchafa", "libglib", "libz.so", "libSDL", "vgaview-terminal"})
        EXPECT_EQ(on_x.find(other), std::string::npos) << other << " in " << on_x;

    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    const std::string on_wayland = loaded_by(compositor.client(), end_when_shown);
    EXPECT_NE(on_wayland.find("vgaview-wayland.so\n"), std::string::npos) << on_wayland;
    EXPECT_NE(on_wayland.find("libwayland-client.so"), std::string::npos) << on_wayland;
    for (const char* other : {"vgaview-xlib", "libchafa", "libSDL", "vgaview-terminal", "libEGL", "libGL"})
        EXPECT_EQ(on_wayland.find(other), std::string::npos) << other << " in " << on_wayland;
}

} // namespace
