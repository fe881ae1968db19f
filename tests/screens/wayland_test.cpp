// vgaview's window on real Wayland compositors: weston headless, which has no seat; weston in
// an Xvfb window, whose seat has the X keyboard; and sway headless, which draws the frame itself
// and takes keys from virtual keyboards. What the window shows is read back through the
// compositor's screenshots (weston-screenshooter, grim) and ImageMagick, and compared with
// vgaview-snap's PNG of the same picture scaled by ImageMagick and netpbm (sharp_reference.hpp). The libraries that a run loads are read off the
// dynamic loader's own report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/program_runs.hpp"
#include "tests/support/sharp_reference.hpp"
#include "tests/support/stripes.hpp"
#include "tests/support/sway.hpp"
#include "tests/support/x_server.hpp"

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
    // On an output of shot_width x shot_height at scale: its own pixels are scale times as many
    // each way.
    explicit weston(const std::string& x_display = "", int scale = 1)
        : width(shot_width * scale), height(shot_height * scale)
    {
        const std::string backend = x_display.empty() ? "headless-backend.so" : "x11-backend.so";
        // No panel, which would cover the top of a window placed under it.
        const std::string config = folder.path("weston.ini");
        std::ofstream(config) << "[shell]\npanel-position=none\n";
        pid = start({"/usr/bin/weston", "--backend=" + backend, "--config=" + config, "--use-pixman", "--socket=wayland-test",
                     "--idle-time=0", "--debug", "--width=" + std::to_string(shot_width),
                     "--height=" + std::to_string(shot_height), "--scale=" + std::to_string(scale)},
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

    // Stops or resumes the compositor, as SIGSTOP and SIGCONT do.
    void pause(bool paused) const { kill(pid, paused ? SIGSTOP : SIGCONT); }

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

    // The compositor's output as red, green, blue bytes, width x height; empty where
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

    const int width, height;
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

// sway floating vgaview's window, with its title bar drawn in frame_colour; a seat without
// devices until a client makes a virtual keyboard.
class sway : public headless_sway {
public:
    static constexpr unsigned char frame_colour[3] = {0x12, 0x34, 0x56};

    // An output of width x height pixels at scale.
    explicit sway(int output_width = shot_width, int output_height = shot_height, int scale = 1)
        : headless_sway(output_width, output_height, scale,
                        "for_window [app_id=\"vgaview\"] floating enable\n"
                        "client.focused #000000 #123456 #ffffff #000000 #123456\n")
    {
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
};

// vgaview-snap's screen of file scaled to width x height as the windows scale it, read
// independently (sharp_reference.hpp), as red, green, blue bytes.
bytes expected_screen(const std::string& file, int width = window_width, int height = window_height)
{
    scratch_folder folder;
    const std::string png = folder.path("snap.png");
    EXPECT_EQ(run({VGAVIEW_SNAP, png, file}, {}, patience).code, 0);
    return sharp_reference(png, width, height);
}

struct place {
    int x, y;
};

// How far a window's colour may lie from the reference's: the rounding of the weights of a
// blend and of the positions where they are taken.
constexpr int tolerance = 3;

// Where shot, shot_across x shot_down, shows screen of width x height, within tolerance;
// nothing when no place shows it.
std::optional<place> picture_in(const bytes& shot, int shot_across, int shot_down, const bytes& screen, int width,
                                int height)
{
    const auto w = static_cast<size_t>(width), sw = static_cast<size_t>(shot_across);
    if (shot.size() != sw * static_cast<size_t>(shot_down) * 3 || screen.size() != w * static_cast<size_t>(height) * 3)
        return std::nullopt;
    auto matches = [&](int left, int top, int step) {
        for (int y = 0; y < height; y += step)
            for (int x = 0; x < width; x += step)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int{shot[((size_t(top + y)) * sw + size_t(left + x)) * 3 + size_t(c)]} -
                                 int{screen[(size_t(y) * w + size_t(x)) * 3 + size_t(c)]}) > tolerance)
                        return false;
        return true;
    };
    for (int top = 0; top <= shot_down - height; ++top)
        for (int left = 0; left <= shot_across - width; ++left)
            if (matches(left, top, 16) && matches(left, top, 1)) return place{left, top};
    return std::nullopt;
}

// Where the compositor shows screen (width x height), once it does; nothing when it did not
// within patience.
template <typename compositor_type>
std::optional<place> wait_for_picture(const compositor_type& compositor, const bytes& screen, int width = window_width,
                                      int height = window_height)
{
    for (auto waited = 0ms; waited < patience; waited += 200ms) {
        if (const auto found =
                picture_in(compositor.screenshot(), compositor.width, compositor.height, screen, width, height))
            return found;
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
    EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard, 400, 300), 400, 300))
        << "not drawn again at 400 x 480";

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
    EXPECT_EQ(done.err, "vgaview: no screen to show the picture on: no display for a window (the Wayland display "
                        "\"wayland-none\": No such file or directory), and standard output is not a terminal\n");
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


// The region of width x height at where in shot (shot_across pixels wide), as red, green and
// blue bytes.
bytes region_of(const bytes& shot, int shot_across, place where, int width, int height)
{
    bytes region;
    for (int y = 0; y < height; ++y) {
        const auto row = shot.begin() + (static_cast<long>(where.y + y) * shot_across + where.x) * 3;
        region.insert(region.end(), row, row + static_cast<long>(width) * 3);
    }
    return region;
}

// The stripes at 640 x 480, 1000 x 600 and 800 x 160, the compositor resizing the window (its
// 4:3 area 640 x 480, 800 x 600, 213 x 160): as even and of the same tone as at any size, and as
// ImageMagick and netpbm scale them.
TEST(wayland_window, stripes_one_pixel_wide_are_even_and_keep_their_tone_at_any_size)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor(1280, 720);
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    const std::string picture = compositor.folder.path("stripes.lbm");
    write_file(picture, stripes::picture());
    chmod(picture.c_str(), 0666);
    viewer_run viewer(compositor.client(), as_compositor_user({VGAVIEW, picture}));
    const struct {
        const char* resize;  // from the size before
        int shown_width, shown_height;
    } sizes[] = {{nullptr, 640, 480},
                 {"resize grow width 360 px, resize grow height 120 px", 800, 600},
                 {"resize shrink width 200 px, resize shrink height 440 px", 213, 160}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.shown_width << " x " << size.shown_height);
        if (size.resize) {
            const program_output resized = compositor.command(std::string("[app_id=vgaview] ") + size.resize);
            ASSERT_EQ(resized.code, 0) << resized.out << resized.err;
        }
        const bytes expected = expected_screen(picture, size.shown_width, size.shown_height);
        const auto found = wait_for_picture(compositor, expected, size.shown_width, size.shown_height);
        ASSERT_TRUE(found) << "not shown as ImageMagick and netpbm scale it: " << viewer.errors();
        const bytes shown = region_of(compositor.screenshot(), compositor.width, *found, size.shown_width, size.shown_height);
        EXPECT_EQ(stripes::faults(shown.data(), size_t(size.shown_width) * 3, size.shown_width, size.shown_height), "");
    }
    ASSERT_GT(viewer.pid, 0);
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
}

// The same picture at the same size in an X window and a Wayland one: the same pixels, within
// one level, the rounding of the X server's filter (pixman weighs a blend in 7 bits).
TEST(wayland_window, shows_the_pixels_of_the_x_window)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    x_server x("800x600x24");
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    scratch_folder folder;
    const std::string picture = folder.path("testcard.lbm");
    write_file(picture, fixture(testcard));
    chmod(picture.c_str(), 0666);
    const bytes expected = expected_screen(picture);
    viewer_run on_x({"DISPLAY=" + x.display, "WAYLAND_DISPLAY"}, {VGAVIEW, picture});
    std::optional<place> in_x;
    bytes x_shot;
    for (auto waited = 0ms; waited < patience && !in_x; waited += 200ms) {
        const program_output shot =
            run({"/usr/bin/import", "-window", "root", "-depth", "8", "rgb:-"}, {"DISPLAY=" + x.display}, patience);
        x_shot = bytes(shot.out.begin(), shot.out.end());
        in_x = picture_in(x_shot, 800, 600, expected, window_width, window_height);
        if (!in_x) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(in_x) << "the X window never showed the picture: " << on_x.errors();

    sway compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run on_wayland(compositor.client(), as_compositor_user({VGAVIEW, picture}));
    const auto in_wayland = wait_for_picture(compositor, expected);
    ASSERT_TRUE(in_wayland) << "the Wayland window never showed the picture: " << on_wayland.errors();
    const bytes from_x = region_of(x_shot, 800, *in_x, window_width, window_height);
    const bytes from_wayland = region_of(compositor.screenshot(), compositor.width, *in_wayland, window_width, window_height);
    ASSERT_EQ(from_x.size(), from_wayland.size());
    size_t differing = 0;
    for (size_t i = 0; i < from_x.size(); ++i) differing += std::abs(int{from_x[i]} - int{from_wayland[i]}) > 1;
    EXPECT_EQ(differing, 0u);
}

// At an output scale of 2 (a HiDPI screen), the window is drawn at the output's own pixels:
// 1280 x 960 of them, sharp, not 640 x 480 doubled by the compositor, whose edges would blend
// over 2 pixels. On weston, with libdecor's frame, and on sway, with the compositor's.
TEST(wayland_window, at_an_output_scale_of_2_is_drawn_at_the_output_s_pixels)
{
    {
        weston compositor("", 2);
        ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
        viewer_run viewer(compositor.client());
        EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard, 1280, 960), 1280, 960))
            << "not drawn at 1280 x 960 on weston: " << viewer.errors();
        ASSERT_GT(viewer.pid, 0);
        kill(viewer.pid, SIGTERM);
        EXPECT_EQ(viewer.end(), 128 + SIGTERM);
        EXPECT_EQ(viewer.errors(), "");
    }
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor(800, 600, 2);
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run viewer(compositor.client(), as_compositor_user({VGAVIEW, compositor.testcard_copy()}));
    EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard, 1280, 960), 1280, 960))
        << "not drawn at 1280 x 960: " << viewer.errors();
    ASSERT_GT(viewer.pid, 0);
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
    EXPECT_EQ(viewer.errors(), "");
}

// A Unix socket listening at path; -1 where it cannot be made.
int listening_socket(const std::string& path)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

// An output whose scale changes to 2 under the window: the window is drawn again at its pixels.
TEST(wayland_window, is_drawn_again_at_the_output_s_pixels_when_its_scale_changes)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor(1600, 1200);
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run viewer(compositor.client(), as_compositor_user({VGAVIEW, compositor.testcard_copy()}));
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    // The window moved back into the output, which is half as large in its units now.
    for (const char* command : {"output HEADLESS-1 scale 2", "[app_id=vgaview] move position center"}) {
        const program_output done = compositor.command(command);
        ASSERT_EQ(done.code, 0) << done.out << done.err;
    }
    EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard, 1280, 960), 1280, 960))
        << "not drawn again at 1280 x 960: " << viewer.errors();
    ASSERT_GT(viewer.pid, 0);
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
    EXPECT_EQ(viewer.errors(), "");
}

// Sized by the compositor at 30,000 x 30,000, beyond any buffer that a compositor takes (one of
// 4 bytes a pixel at that size would be 3.6 GB, more than a wl_shm pool holds), the window is
// drawn at 16,384 x 16,384, the largest texture of most GPUs, in memory bounded by that.
TEST(wayland_window, a_window_sized_beyond_any_buffer_is_drawn_at_the_largest_one)
{
    if (const auto why = why_no_shared_memory()) FAIL() << *why;
    sway compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "sway did not start (Debian: sway)";
    viewer_run viewer(compositor.client(), as_compositor_user({"/usr/bin/prlimit", "--as=3000000000", VGAVIEW,
                                                               compositor.testcard_copy()}));
    ASSERT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << viewer.errors();
    for (const char* command : {"floating_maximum_size 30000 x 30000", "[app_id=vgaview] resize set 30000 30000"}) {
        const program_output done = compositor.command(command);
        ASSERT_EQ(done.code, 0) << done.out << done.err;
    }
    // The size of the surface that the window committed, as sway reports it (window_rect).
    bool drawn = false;
    for (auto waited = 0ms; waited < patience && !drawn && viewer.errors().empty(); waited += 100ms) {
        drawn = compositor.tree().find("\"width\":16384,\"height\":16384}") != std::string::npos;
        if (!drawn) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(drawn) << "not drawn at 16384 x 16384: " << viewer.errors();
    ASSERT_GT(viewer.pid, 0);
    kill(viewer.pid, SIGTERM);
    EXPECT_EQ(viewer.end(), 128 + SIGTERM);
    EXPECT_EQ(viewer.errors(), "");
}

// A socket that takes the connection and never answers (something else listening, a
// compositor stopped): one line after 2 s, and the picture in the X window.
TEST(wayland_window, a_compositor_that_does_not_answer_gives_one_line_and_the_x_window)
{
    scratch_folder runtime;
    chmod(runtime.path("").c_str(), 0700);
    const int listener = listening_socket(runtime.path("mute"));
    ASSERT_GE(listener, 0);
    x_server x("800x600x24");
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const environment_changes mute = {"XDG_RUNTIME_DIR=" + runtime.path(""), "WAYLAND_DISPLAY=mute"};

    const program_output alone = run({VGAVIEW, testcard}, {mute[0], mute[1], "DISPLAY"}, patience);
    EXPECT_EQ(alone.code, 0);
    EXPECT_EQ(alone.err, "vgaview: the Wayland display \"mute\" did not answer within 2 s\n"
                         "vgaview: no screen to show the picture on: no display for a window, and standard output is "
                         "not a terminal\n");

    viewer_run viewer({mute[0], mute[1], "DISPLAY=" + x.display});
    const bytes expected = expected_screen(testcard);
    bool shown = false;
    for (auto waited = 0ms; waited < patience && !shown; waited += 200ms) {
        const program_output shot =
            run({"/usr/bin/import", "-window", "root", "-depth", "8", "rgb:-"}, {"DISPLAY=" + x.display}, patience);
        shown = picture_in(bytes(shot.out.begin(), shot.out.end()), 800, 600, expected, window_width, window_height)
                    .has_value();
        if (!shown) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(shown) << "no X window: " << viewer.errors();
    EXPECT_EQ(viewer.errors(), "vgaview: the Wayland display \"mute\" did not answer within 2 s\n");
    close(listener);

    // A compositor stopped by SIGSTOP.
    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    compositor.pause(true);
    environment_changes stopped = compositor.client();
    const program_output waited = run({VGAVIEW, testcard}, stopped, patience);
    compositor.pause(false);
    EXPECT_EQ(waited.code, 0);
    EXPECT_EQ(waited.err, "vgaview: the Wayland display \"wayland-test\" did not answer within 2 s\n"
                          "vgaview: no screen to show the picture on: no display for a window, and standard output is "
                          "not a terminal\n");
}

// A compositor that answers the first round trip, with the globals that a window takes (and
// the decoration manager, where asked), then never again, as one stopped just after it would.
class mute_after_one_answer {
public:
    mute_after_one_answer(const std::string& path, bool decorations) : listener(listening_socket(path))
    {
        if (listener < 0 || pipe(stop) != 0) return;
        answering = std::thread([this, decorations] { answer_once(decorations); });
    }
    ~mute_after_one_answer()
    {
        if (answering.joinable()) {
            (void)!write(stop[1], "", 1);
            answering.join();
        }
        for (const int fd : {listener, stop[0], stop[1]})
            if (fd >= 0) close(fd);
    }
    mute_after_one_answer(const mute_after_one_answer&) = delete;
    mute_after_one_answer& operator=(const mute_after_one_answer&) = delete;

    bool listening() const { return answering.joinable(); }

private:
    // Waits for fd to be readable, or for the end of the test; false at the end.
    bool readable(int fd) const
    {
        pollfd watched[] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
        return poll(watched, 2, -1) > 0 && watched[1].revents == 0;
    }

    // A message of the Wayland protocol: the object, the size and opcode, the arguments.
    static void put(bytes& out, uint32_t object, uint32_t opcode, const bytes& arguments)
    {
        const uint32_t header[] = {object, static_cast<uint32_t>(8 + arguments.size()) << 16 | opcode};
        const auto* raw = reinterpret_cast<const uint8_t*>(header);
        out.insert(out.end(), raw, raw + sizeof header);
        out.insert(out.end(), arguments.begin(), arguments.end());
    }
    static void put_word(bytes& out, uint32_t word)
    {
        const auto* raw = reinterpret_cast<const uint8_t*>(&word);
        out.insert(out.end(), raw, raw + 4);
    }

    void answer_once(bool decorations)
    {
        if (!readable(listener)) return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // The client's first requests: wl_display.get_registry (registry 2), wl_display.sync
        // (callback 3), 12 bytes each.
        bytes first;
        uint8_t buffer[4096];
        while (first.size() < 24 && readable(client)) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            first.insert(first.end(), buffer, buffer + got);
        }
        std::vector<std::pair<std::string, uint32_t>> globals = {{"wl_compositor", 4}, {"wl_shm", 1}, {"xdg_wm_base", 2}};
        if (decorations) globals.emplace_back("zxdg_decoration_manager_v1", 1);
        bytes answer;
        for (size_t i = 0; i < globals.size(); ++i) {
            bytes arguments;
            put_word(arguments, static_cast<uint32_t>(i + 1));
            const std::string& interface = globals[i].first;
            put_word(arguments, static_cast<uint32_t>(interface.size() + 1));
            arguments.insert(arguments.end(), interface.begin(), interface.end());
            arguments.resize((arguments.size() + 4) / 4 * 4, 0);
            put_word(arguments, globals[i].second);
            put(answer, 2, 0, arguments);  // wl_registry.global
        }
        bytes serial;
        put_word(serial, 1);
        put(answer, 3, 0, serial);  // wl_callback.done
        bytes callback;
        put_word(callback, 3);
        put(answer, 1, 1, callback);  // wl_display.delete_id
        if (first.size() >= 24) (void)!write(client, answer.data(), answer.size());
        // Then what the client sends is read, and never answered.
        while (readable(client) && read(client, buffer, sizeof buffer) > 0) {
        }
        close(client);
    }

    int listener;
    int stop[2] = {-1, -1};
    std::thread answering;
};

// A compositor that answers the first round trip and then stops: one line after 2 s, whether
// the compositor offers to draw the frame or libdecor would, rather than a wait for good.
TEST(wayland_window, a_compositor_that_stops_after_its_first_answer_gives_one_line)
{
    for (const bool decorations : {true, false}) {
        SCOPED_TRACE(decorations ? "the compositor's frame" : "libdecor's frame");
        scratch_folder runtime;
        chmod(runtime.path("").c_str(), 0700);
        const mute_after_one_answer compositor(runtime.path("mute"), decorations);
        ASSERT_TRUE(compositor.listening());
        viewer_run viewer({"XDG_RUNTIME_DIR=" + runtime.path(""), "WAYLAND_DISPLAY=mute", "DISPLAY"});
        EXPECT_EQ(viewer.end(), 1);
        EXPECT_EQ(viewer.errors(), "vgaview: the Wayland display \"mute\" did not answer within 2 s\n");
    }
}

// Where libdecor would draw the frame on weston but not all the threads that it takes can be
// started (prlimit --nproc as a user with a process running), the window shows without a
// frame, rather than pango's failed thread ending the process; and a title of over 4,000 bytes, cut, opens the window too.
TEST(wayland_window, opens_where_no_thread_can_be_started_and_with_a_title_of_any_length)
{
    if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
    weston compositor;
    ASSERT_TRUE(compositor.ready) << "weston did not start (Debian: weston)";
    environment_changes environment = compositor.client();
    // The compositor's folder and socket open to the other user, whose run it is.
    const std::string runtime = environment[0].substr(environment[0].find('=') + 1);
    chmod(runtime.c_str(), 0711);
    chmod((runtime + "/wayland-test").c_str(), 0777);
    scratch_folder folder;
    const std::string picture = folder.path("testcard.lbm");
    write_file(picture, fixture(testcard));
    chmod(picture.c_str(), 0666);
    const std::string id = std::to_string(geteuid() == 0 ? unprivileged_id : geteuid());
    const std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};

    // No thread at all, and room for one or two: fewer than the frame's title takes at once.
    for (const char* limit : {"--nproc=1", "--nproc=2", "--nproc=3"}) {
        SCOPED_TRACE(limit);
        std::vector<std::string> limited = as_user;
        limited.insert(limited.end(), {"/usr/bin/prlimit", limit, VGAVIEW, picture});
        viewer_run without_threads(environment, geteuid() == 0 ? limited : std::vector<std::string>(limited.begin() + 5, limited.end()));
        EXPECT_TRUE(wait_for_picture(compositor, expected_screen(testcard))) << "no picture: " << without_threads.errors();
        ASSERT_GT(without_threads.pid, 0);
        kill(without_threads.pid, SIGTERM);
        EXPECT_EQ(without_threads.end(), 128 + SIGTERM);
        EXPECT_EQ(without_threads.errors(), "");
    }

    // 300 names, as a shell's pattern gives them: one name of 4,199 bytes, longer than an
    // MS-DOS command line, so the screen stays black; and 1,100 control characters.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>(300, "PICTURE1.LBM"), std::vector<std::string>{std::string(1100, '\x01')}}) {
        std::vector<std::string> argv = {VGAVIEW};
        argv.insert(argv.end(), words.begin(), words.end());
        viewer_run long_title(compositor.client(), argv);
        const bytes black(size_t{window_width} * window_height * 3, 0);
        EXPECT_TRUE(wait_for_picture(compositor, black)) << "no window: " << long_title.errors();
        ASSERT_GT(long_title.pid, 0);
        kill(long_title.pid, SIGTERM);
        EXPECT_EQ(long_title.end(), 128 + SIGTERM);
        EXPECT_EQ(long_title.errors(), "");
    }
}

} // namespace
