// vgaview's window on real Wayland compositors: weston headless, which has no seat; weston in
// an Xvfb window, whose seat has the X keyboard; and sway headless, which draws the frame itself
// and takes keys from virtual keyboards. What the window shows is read back through the
// compositor's screenshots (weston-screenshooter, grim) and ImageMagick, and compared with
// vgaview-snap's PNG of the same picture. The libraries that a run loads are read off the
// dynamic loader's own report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "program_runs.hpp"
#include "x_server.hpp"

namespace {

// The limit for anything that should happen at once; only a hang takes this long.
constexpr auto patience = 60s;

constexpr int shot_width = 800, shot_height = 600;
constexpr int window_width = 640, window_height = 480;
const std::string testcard = SAMPLES_DIR "/testcard.lbm";

// weston with the pixel renderer (so that screenshots read what it shows), on a socket in a
// runtime folder of its own: headless, or in a window on the X display named.
class weston {
public:
    explicit weston(const std::string& x_display = "")
    {
        const std::string backend = x_display.empty() ? "headless-backend.so" : "x11-backend.so";
        // No panel, which would cover the top of a window placed under it.
        const std::string config = folder.path("weston.ini");
        std::ofstream(config) << "[shell]\npanel-position=none\n";
        pid = start({"/usr/bin/weston", "--backend=" + backend, "--config=" + config, "--use-pixman", "--socket=wayland-test",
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
        if (pid <= 0) return;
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

// The argv that runs command as user nobody where the tests run as root: sway refuses to run
// as root, and its clients then run as its user.
std::vector<std::string> as_compositor_user(std::vector<std::string> command)
{
    if (geteuid() != 0) return command;
    const std::string id = std::to_string(unprivileged_id);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return command;
}

// Why sway's user cannot make shared memory, which sway and grim take their buffers from (a
// chroot that has /dev without its /dev/shm, say); nothing where it can.
std::optional<std::string> why_no_shared_memory()
{
    const std::optional<int> made = in_unprivileged_child([] {
        char name[] = "/dev/shm/vgaview-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return errno;
        close(fd);
        unlink(name);
        return 0;
    });
    if (made == 0) return std::nullopt;
    return "sway's user cannot make a file in /dev/shm (" + std::string(made ? strerror(*made) : "no answer") +
           "), where sway and grim take their buffers from";
}

// sway headless, with the pixel renderer, its seat without devices until a client makes a
// virtual keyboard. It floats vgaview's window and draws its title bar in frame_colour.
class sway {
public:
    static constexpr unsigned char frame_colour[3] = {0x12, 0x34, 0x56};

    sway()
    {
        std::filesystem::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
        if (geteuid() == 0) chown(runtime.c_str(), unprivileged_id, unprivileged_id);
        const std::string config = folder.path("config");
        std::ofstream(config) << "output HEADLESS-1 resolution " << shot_width << "x" << shot_height << "\n"
                              << "for_window [app_id=\"vgaview\"] floating enable\n"
                              << "client.focused #000000 #123456 #ffffff #000000 #123456\n";
        pid = start(as_compositor_user({"/usr/bin/sway", "-c", config}),
                    {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime, "WAYLAND_DISPLAY", "DISPLAY",
                     "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        for (auto waited = 0ms; waited < patience && socket.empty(); waited += 50ms) {
            std::this_thread::sleep_for(50ms);
            for (const auto& entry : std::filesystem::directory_iterator(runtime))
                if (entry.is_socket() && entry.path().filename().string().rfind("wayland-", 0) == 0)
                    socket = entry.path().filename().string();
        }
    }
    ~sway()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        wait_for(pid, patience);
    }
    sway(const sway&) = delete;
    sway& operator=(const sway&) = delete;

    environment_changes client() const
    {
        return {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket, "DISPLAY"};
    }

    // The test card in a file that sway's user may write: vgaview opens its file for writing
    // too.
    std::string testcard_copy() const
    {
        const std::string picture = folder.path("testcard.lbm");
        write_file(picture, fixture(testcard));
        chmod(picture.c_str(), 0666);
        return picture;
    }

    // Runs a command of sway's (swaymsg's) through its IPC socket.
    program_output command(const std::string& words) const
    {
        std::string ipc;
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
        return run(as_compositor_user({"/usr/bin/swaymsg", "-s", ipc, words}), client(), patience);
    }

    // The output as red, green, blue bytes, read with grim; empty where that failed.
    bytes screenshot() const
    {
        const std::string shot = folder.path("shot.png");
        unlink(shot.c_str());
        if (run(as_compositor_user({"/usr/bin/grim", shot}), client(), patience).code != 0) return {};
        const program_output pixels = run({"/usr/bin/convert", shot, "-depth", "8", "rgb:-"}, {}, patience);
        return pixels.code == 0 ? bytes(pixels.out.begin(), pixels.out.end()) : bytes{};
    }

    scratch_folder folder;
    const std::string runtime = folder.path("runtime");
    std::string socket;  // empty when sway did not start

private:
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

// Where a window of width x height shows screen in shot, the 4:3 screen filling it: each VGA
// pixel at the first window pixel of the block that it takes, as the window scales, each window
// pixel taking the frame pixel under its corner. Nothing when no place shows it.
std::optional<place> picture_in(const bytes& shot, const bytes& screen, int width = window_width,
                                int height = window_height)
{
    if (shot.size() != size_t{shot_width} * shot_height * 3 || screen.size() != 320u * 200u * 3) return std::nullopt;
    auto matches = [&](int left, int top, int step) {
        for (int j = 0; j < 200; j += step)
            for (int i = 0; i < 320; i += step) {
                const int x = left + (i * width + 319) / 320, y = top + (j * height + 199) / 200;
                if (memcmp(&shot[(size_t{static_cast<unsigned>(y)} * shot_width + static_cast<unsigned>(x)) * 3],
                           &screen[(size_t{static_cast<unsigned>(j)} * 320 + static_cast<unsigned>(i)) * 3], 3) != 0)
                    return false;
            }
        return true;
    };
    for (int top = 0; top <= shot_height - height; ++top)
        for (int left = 0; left <= shot_width - width; ++left)
            if (matches(left, top, 16) && matches(left, top, 1)) return place{left, top};
    return std::nullopt;
}

// Where the compositor shows screen, once it does; nothing when it did not within patience.
template <typename compositor_type>
std::optional<place> wait_for_picture(const compositor_type& compositor, const bytes& screen, int width = window_width,
                                      int height = window_height)
{
    for (auto waited = 0ms; waited < patience; waited += 200ms) {
        if (const auto found = picture_in(compositor.screenshot(), screen, width, height)) return found;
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

// vgaview started on the test card (or as argv says), its output and errors kept in files.
struct viewer_run {
    explicit viewer_run(const environment_changes& environment,
                        const std::vector<std::string>& argv = {VGAVIEW, testcard})
    {
        const int out = open(folder.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(folder.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid = start(argv, environment, out, err);
        close(out);
        close(err);
    }
    ~viewer_run()
    {
        if (!ended && pid > 0) kill(pid, SIGKILL), wait_for(pid, patience);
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

    ASSERT_GT(viewer.pid, 0);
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

// Without libdecor's plugins there is no frame to draw, and the window shows all the same,
// with no line of libdecor's.
TEST(wayland_window, without_libdecor_s_plugins_shows_the_picture_and_writes_no_line)
{
    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    scratch_folder no_plugins;
    environment_changes environment = compositor.client();
    environment.push_back("LIBDECOR_PLUGIN_DIR=" + no_plugins.path(""));
    viewer_run viewer(environment);
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    ASSERT_GT(viewer.pid, 0);
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
    EXPECT_EQ(viewer.errors(), "");
}

// Where the compositor draws the frame, it does; a key of a virtual keyboard (wtype's) ends
// vgaview, with the keyboard made after the window has the focus.
TEST(wayland_window, on_sway_the_compositor_draws_the_frame_and_a_virtual_keyboard_s_key_ends_it)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run viewer(compositor.client(), as_compositor_user({VGAVIEW, compositor.testcard_copy()}));
    const auto found = wait_for_picture(compositor, expected_screen(testcard));
    ASSERT_TRUE(found) << "no picture: " << viewer.errors();
    const bytes shot = compositor.screenshot();
    ASSERT_GE(found->y, 4);
    const size_t above = (static_cast<size_t>(found->y - 4) * shot_width + static_cast<size_t>(found->x + 20)) * 3;
    ASSERT_EQ(shot.size(), size_t{shot_width} * shot_height * 3);
    EXPECT_EQ(memcmp(&shot[above], sway::frame_colour, 3), 0) << "no title bar of sway's above the picture";

    // Narrowed by the compositor to 400 x 480, the window is drawn again: the 4:3 screen at
    // 400 x 300, with black bars above and below.
    const program_output resized = compositor.command("[app_id=vgaview] resize shrink width 240 px");
    ASSERT_EQ(resized.code, 0) << resized.out << resized.err;
    EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard), 400, 300)) << "not drawn again at 400 x 480";

    const program_output typed = run(as_compositor_user({"/usr/bin/wtype", "-s", "300", "a"}), compositor.client(), patience);
    ASSERT_EQ(typed.code, 0) << typed.err;
    EXPECT_EQ(viewer.end(), 0);
    EXPECT_EQ(viewer.errors(), "");
}

// Closing the window, as the compositor asks when its frame's close button is pressed, ends
// vgaview as a key does.
TEST(wayland_window, closing_the_window_ends_it_quietly)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run viewer(compositor.client(), as_compositor_user({VGAVIEW, compositor.testcard_copy()}));
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    const program_output closed = compositor.command("[app_id=vgaview] kill");
    ASSERT_EQ(closed.code, 0) << closed.out << closed.err;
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
    // Ended once it has shown, which shown waits for: its modules are all loaded by then.
    auto end_when = [](const std::function<bool()>& shown) {
        return [shown](pid_t viewer) {
            EXPECT_TRUE(shown()) << "the window did not show";
            if (viewer > 0) kill(viewer, SIGTERM);
        };
    };
    const std::string on_x = loaded_by({"DISPLAY=" + x.display, "WAYLAND_DISPLAY"}, end_when([&] {
        return run({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "testcard"},
                   {"DISPLAY=" + x.display}, patience)
                   .code == 0;
    }));
    EXPECT_NE(on_x.find("vgaview-xlib.so\n"), std::string::npos) << on_x;
    EXPECT_NE(on_x.find("libX11.so"), std::string::npos) << on_x;
    for (const char* other : {"libwayland", "libchafa", "libglib", "libz.so", "libSDL", "vgaview-terminal"})
        EXPECT_EQ(on_x.find(other), std::string::npos) << other << " in " << on_x;

    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    const std::string on_wayland = loaded_by(compositor.client(), end_when([&] {
        return wait_for_picture(compositor, expected_screen(testcard)).has_value();
    }));
    EXPECT_NE(on_wayland.find("vgaview-wayland.so\n"), std::string::npos) << on_wayland;
    EXPECT_NE(on_wayland.find("libwayland-client.so"), std::string::npos) << on_wayland;
    for (const char* other : {"vgaview-xlib", "libchafa", "libSDL", "vgaview-terminal", "libEGL", "libGL"})
        EXPECT_EQ(on_wayland.find(other), std::string::npos) << other << " in " << on_wayland;
}

} // namespace
