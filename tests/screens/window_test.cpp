// vgaview's window in a real X server (Xvfb): what it shows, read back with ImageMagick's
// import, its title as Xlib reads it, and how it ends, driven with xdotool and Xlib. The time
// limits catch hangs; they are meant to hold on a loaded machine, and speed is measured in
// bench/window-time, not here.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/iff_fixtures.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"
#include "tests/support/sharp_reference.hpp"
#include "tests/support/stripes.hpp"
#include "tests/support/x_server.hpp"

namespace {

// The limit for anything that should happen at once; only a hang takes this long.
constexpr auto patience = 60s;

// The tools and the Debian packages that hold them.
struct tool {
    const char* path;
    const char* package;
};
constexpr tool tools[] = {{"/usr/bin/Xvfb", "xvfb"}, {"/usr/bin/xdotool", "xdotool"}, {"/usr/bin/import", "imagemagick"}};

// A connection of the test's own to the server, for one question. Failing to connect fails
// the test, so that a question never passes for want of an answer.
class x_connection {
public:
    explicit x_connection(const std::string& display) : x(XOpenDisplay(display.c_str()))
    {
        if (x == nullptr) ADD_FAILURE() << "cannot connect to the X server " << display;
    }
    ~x_connection()
    {
        if (x) XCloseDisplay(x);
    }
    x_connection(const x_connection&) = delete;
    x_connection& operator=(const x_connection&) = delete;

    Display* const x;
};

// A display of its own in front of the server's that passes everything on both ways and
// counts the bytes that its clients send to the server, as a network between them would carry.
class counting_proxy {
public:
    explicit counting_proxy(const std::string& server_display)
    {
        const std::string target = "/tmp/.X11-unix/X" + server_display.substr(1);
        server_path = target;
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int number = 600; number < 700 && display.empty(); ++number) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 4) == 0) {
                display = ":" + std::to_string(number);
                own_path = path;
            }
        }
        if (display.empty() || pipe(stop) != 0) {
            ADD_FAILURE() << "the counting proxy has no socket";
            return;
        }
        relay = std::thread([this] { pass_on(); });
    }
    ~counting_proxy()
    {
        if (relay.joinable()) {
            (void)!write(stop[1], "", 1);
            relay.join();
        }
        if (!own_path.empty()) unlink(own_path.c_str());
        close(listener);
    }
    counting_proxy(const counting_proxy&) = delete;
    counting_proxy& operator=(const counting_proxy&) = delete;

    std::string display;  // empty when it has no socket
    std::atomic<size_t> sent_to_server = 0;

private:
    void pass_on()
    {
        // Pairs of a client's connection and the proxy's own to the server.
        std::vector<std::pair<int, int>> pairs;
        for (;;) {
            std::vector<pollfd> watched = {{stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const auto& [client, server] : pairs) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({server, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) break;
            if (watched[1].revents & POLLIN) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address = {};
                address.sun_family = AF_UNIX;
                strncpy(address.sun_path, server_path.c_str(), sizeof address.sun_path - 1);
                if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    pairs.emplace_back(client, server);
                else
                    close(client), close(server);
            }
            for (size_t i = 0; i < pairs.size();) {
                const auto [client, server] = pairs[i];
                bool open = true;
                if (watched[2 + 2 * i].revents) open = copied(client, server, true);
                if (open && watched[3 + 2 * i].revents) open = copied(server, client, false);
                if (open) {
                    ++i;
                    continue;
                }
                close(client), close(server);
                pairs.erase(pairs.begin() + static_cast<long>(i));
                watched.erase(watched.begin() + 2 + 2 * static_cast<long>(i), watched.begin() + 4 + 2 * static_cast<long>(i));
            }
        }
        for (const auto& [client, server] : pairs) close(client), close(server);
    }

    bool copied(int from, int to, bool to_server)
    {
        char buffer[1 << 16];
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got <= 0) return false;
        if (to_server) sent_to_server += static_cast<size_t>(got);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put <= 0) return false;
            done += put;
        }
        return true;
    }

    std::string server_path, own_path;
    int listener = -1;
    int stop[2] = {-1, -1};
    std::thread relay;
};

struct property {
    std::string value;
    Atom type = None;
};

property property_of(Display* x, Window id, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, id, XInternAtom(x, name, False), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr)
        return {};
    property found = {std::string(reinterpret_cast<char*>(data), format == 8 ? count : 0), type};
    XFree(data);
    return found;
}

// The windows on the screen (mapped) whose _NET_WM_NAME holds part, at any depth of the tree.
void find_windows(Display* x, Window parent, const std::string& part, std::vector<Window>& found)
{
    Window root, parent_of;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, parent, &root, &parent_of, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        const std::string name = property_of(x, children[i], "_NET_WM_NAME").value;
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            !name.empty() && name.find(part) != std::string::npos)
            found.push_back(children[i]);
        find_windows(x, children[i], part, found);
    }
    if (children) XFree(children);
}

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

// The CPU time that process pid has used so far, from /proc.
std::chrono::milliseconds cpu_time(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields 14 and 15, utime and stime, count after the command name in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

class window : public testing::Test {
protected:
    void SetUp() override
    {
        for (const tool& t : tools)
            if (access(t.path, X_OK) != 0)
                GTEST_SKIP() << t.path << " is missing: install Debian's " << t.package << " (scripts/install-deps)";
        // A window may go between the question for the tree and the one for its name.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        server = std::make_unique<x_server>();
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        write_file(quadrants, quadrant_picture());
    }

    void TearDown() override
    {
        if (viewer > 0) wait_for(viewer, 0ms);  // killed if still running
        server.reset();
    }

    // A shell command line against the server, and what it printed; a command that fails
    // fails the test.
    std::string x_command(const std::string& command)
    {
        const program_output done = run({"/bin/sh", "-c", command}, {"DISPLAY=" + server->display}, patience);
        EXPECT_EQ(done.code, 0) << command << " failed: " << done.err;
        return done.out;
    }

    // vgaview started on the words, its standard error to the file errors.
    // On display, or the server's own when it is empty.
    void start_viewer(const std::vector<std::string>& words, const std::string& shell_before = "",
                      const std::string& display = "")
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", shell_before + "exec \"$0\" \"$@\"", VGAVIEW};
        argv.insert(argv.end(), words.begin(), words.end());
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        viewer = start(argv, {"DISPLAY=" + (display.empty() ? server->display : display), "WAYLAND_DISPLAY",
                              "SDL_VIDEODRIVER"},
                       -1, err);
        close(err);
    }

    // The return code of the viewer once it ended; nothing when it had not.
    std::optional<int> viewer_ended()
    {
        const std::optional<int> code = wait_for(viewer, patience);
        viewer = -1;
        return code;
    }

    std::vector<Window> windows_named(const std::string& part)
    {
        std::vector<Window> found;
        const x_connection connection(server->display);
        if (connection.x) find_windows(connection.x, DefaultRootWindow(connection.x), part, found);
        return found;
    }

    // The window whose name holds part, once it shows; 0 when none did.
    Window window_named(const std::string& part)
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<Window> found = windows_named(part);
            if (!found.empty()) return found.front();
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }

    property window_property(Window id, const char* name)
    {
        const x_connection connection(server->display);
        return connection.x ? property_of(connection.x, id, name) : property{};
    }

    screenshot take(Window id)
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

    // The screenshot once the point (x, y) shows colour, or the last one taken.
    screenshot take_when(Window id, int x, int y, rgb colour)
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        screenshot shot = take(id);
        while (std::chrono::steady_clock::now() < end &&
               (shot.pixels.empty() || x >= shot.width || y >= shot.height || !(shot.at(x, y) == colour))) {
            std::this_thread::sleep_for(20ms);
            shot = take(id);
        }
        return shot;
    }

    // The window painted white behind the viewer's back, then an Expose sent to it: what it
    // shows after that, it has drawn itself.
    void paint_over_and_expose(Window id)
    {
        const x_connection connection(server->display);
        if (!connection.x) return;
        XWindowAttributes attributes;
        XGetWindowAttributes(connection.x, id, &attributes);
        const GC gc = XCreateGC(connection.x, id, 0, nullptr);
        XSetForeground(connection.x, gc, WhitePixel(connection.x, DefaultScreen(connection.x)));
        XFillRectangle(connection.x, id, gc, 0, 0, static_cast<unsigned>(attributes.width),
                       static_cast<unsigned>(attributes.height));
        XFreeGC(connection.x, gc);
        XEvent expose = {};
        expose.xexpose.type = Expose;
        expose.xexpose.window = id;
        expose.xexpose.width = attributes.width;
        expose.xexpose.height = attributes.height;
        XSendEvent(connection.x, id, False, ExposureMask, &expose);
        XSync(connection.x, False);
    }

    // A key pressed in the window, as the keyboard does (XTEST), once it has the focus.
    void press_a_key(Window id) { x_command("xdotool windowfocus --sync " + std::to_string(id) + " key space"); }

    // Asks the window to close, as a desktop's close button does (ICCCM's WM_DELETE_WINDOW).
    void ask_to_close(Window id)
    {
        const x_connection connection(server->display);
        Display* x = connection.x;
        ASSERT_NE(x, nullptr);
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, id, False, NoEventMask, &event);
    }

    // Pings the window as a desktop does (_NET_WM_PING); whether its answer came back to the
    // root window. The answer also tells that the viewer has taken every event sent before.
    bool answers_a_ping(Window id, long stamp)
    {
        const x_connection connection(server->display);
        Display* x = connection.x;
        if (!x) return false;
        const Window root = DefaultRootWindow(x);
        const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
        XSelectInput(x, root, SubstructureNotifyMask);
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(id);
        XSendEvent(x, id, False, NoEventMask, &event);
        XFlush(x);
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            pollfd readable = {ConnectionNumber(x), POLLIN, 0};
            if (!XPending(x) && poll(&readable, 1, 100) != 1) continue;
            XNextEvent(x, &event);
            if (event.type == ClientMessage && event.xclient.window == root &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp &&
                static_cast<Window>(event.xclient.data.l[2]) == id)
                return true;
        }
        return false;
    }

    // The bytes that the viewer sent through the proxy while something was done, once the
    // viewer has taken it in and acted.
    size_t bytes_sent_for(counting_proxy& proxy, Window id, const std::function<void()>& done)
    {
        const size_t before = proxy.sent_to_server;
        done();
        EXPECT_TRUE(answers_a_ping(id, static_cast<long>(before)));
        return proxy.sent_to_server - before;
    }

    // Expose events for the whole window, sent in one go as the server sends them for a
    // window uncovered part by part.
    void expose(Window id, int times)
    {
        const x_connection connection(server->display);
        ASSERT_NE(connection.x, nullptr);
        for (int i = 0; i < times; ++i) {
            XEvent event = {};
            event.xexpose.type = Expose;
            event.xexpose.window = id;
            event.xexpose.width = 640;
            event.xexpose.height = 480;
            event.xexpose.count = times - 1 - i;
            XSendEvent(connection.x, id, False, ExposureMask, &event);
        }
        XFlush(connection.x);
    }

    // The peak of the viewer's resident memory (VmHWM), in kilobytes.
    long peak_memory_kb()
    {
        std::ifstream status("/proc/" + std::to_string(viewer) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
        return -1;
    }

    std::unique_ptr<x_server> server;
    scratch_folder folder;
    const std::string quadrants = folder.path("quadrants.lbm");
    const std::string errors = folder.path("errors.txt");
    pid_t viewer = -1;
};

TEST_F(window, shows_the_frame_through_the_dac_at_4_to_3_sharp_and_letterboxed)
{
    start_viewer({quadrants});
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(window_property(id, "_NET_WM_NAME").value, quadrants + " - vgaview");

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
    // A resized window may show its old pixels or none before it is drawn again: wait for a
    // pixel that only the new drawing gives.
    shot = take_when(id, 700, 240, quadrant_colours[3]);
    ASSERT_EQ(shot.width, 900);
    EXPECT_EQ(shot.at(10, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(129, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(131, 240), quadrant_colours[2]);
    EXPECT_EQ(shot.at(768, 240), quadrant_colours[3]);
    EXPECT_EQ(shot.at(771, 240), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(450, 60), quadrant_colours[1]);

    // Taller than 4:3: black above and below. (100, 150) was in the bar at the side.
    x_command("xdotool windowsize " + std::to_string(id) + " 400 500");
    shot = take_when(id, 100, 150, quadrant_colours[0]);
    ASSERT_EQ(shot.height, 500);
    EXPECT_EQ(shot.at(200, 10), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(100, 150), quadrant_colours[0]);
    EXPECT_EQ(shot.at(300, 300), quadrant_colours[3]);
    EXPECT_EQ(shot.at(200, 490), (rgb{0, 0, 0}));
}

TEST_F(window, a_failed_load_shows_the_cleared_frame_named_after_the_file)
{
    // Two words, one name; no such file: the window shows mode 13h's black frame.
    start_viewer({folder.path("no such"), "picture.lbm"});
    const Window id = window_named("no such picture");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(window_property(id, "_NET_WM_NAME").value, folder.path("no such picture.lbm - vgaview"));
    // A window that is not drawn would be black too: it is painted white first, and the
    // viewer must draw it black again.
    take_when(id, 320, 240, rgb{0, 0, 0});
    paint_over_and_expose(id);
    const screenshot shot = take_when(id, 639, 479, rgb{0, 0, 0});
    ASSERT_EQ(shot.pixels.size(), 640u * 480u);
    EXPECT_EQ(std::count(shot.pixels.begin(), shot.pixels.end(), rgb{0, 0, 0}), 640 * 480);
}

TEST_F(window, the_title_is_the_name_in_utf8_and_in_ascii_every_control_character_escaped)
{
    // "café", an escape sequence and a byte that is not UTF-8.
    const std::string name = folder.path("caf\xc3\xa9 \x1b[1m\xff.lbm");
    write_file(name, quadrant_picture());
    start_viewer({name});
    const Window id = window_named("caf");
    ASSERT_NE(id, 0u) << "no window";

    const property utf8 = window_property(id, "_NET_WM_NAME");
    EXPECT_EQ(utf8.value, folder.path("caf\xc3\xa9 \\x1b[1m\\xff.lbm - vgaview"));
    const property ascii = window_property(id, "WM_NAME");
    EXPECT_EQ(ascii.value, folder.path("caf\\xc3\\xa9 \\x1b[1m\\xff.lbm - vgaview"));
    EXPECT_EQ(ascii.type, XA_STRING);
    press_a_key(id);
    EXPECT_EQ(viewer_ended(), 0);

    // A name of 300 "é" (600 bytes): cut to 256 bytes with the ending, on a character's
    // boundary, and in ASCII between two characters' escapes, never inside one.
    std::string long_name;
    for (int i = 0; i < 300; ++i) long_name += "\xc3\xa9";
    start_viewer({long_name});
    const Window long_id = window_named("\xc3\xa9");
    ASSERT_NE(long_id, 0u) << "no window: " << read_text(errors);
    const std::string title = window_property(long_id, "_NET_WM_NAME").value;
    EXPECT_LE(title.size(), 256u);
    EXPECT_TRUE(title.ends_with("\xc3\xa9... - vgaview")) << title;
    EXPECT_EQ(title.substr(0, title.size() - 13).find_first_not_of("\xc3\xa9"), std::string::npos);
    const std::string ascii_title = window_property(long_id, "WM_NAME").value;
    EXPECT_LE(ascii_title.size(), 256u);
    const std::string escape = "\\xc3\\xa9";
    const std::string cut = ascii_title.substr(0, ascii_title.size() - 13);
    EXPECT_TRUE(ascii_title.ends_with("... - vgaview")) << ascii_title;
    EXPECT_EQ(cut.size() % escape.size(), 0u) << ascii_title;
    for (size_t at = 0; at + escape.size() <= cut.size(); at += escape.size())
        ASSERT_EQ(cut.substr(at, escape.size()), escape) << ascii_title;
}

TEST_F(window, a_long_run_is_not_drawn_write_by_write_and_a_key_ends_it_with_return_code_0)
{
    // 31,000 runs of one pixel each: drawn as they come, they would take many seconds.
    bytes packed;
    for (int i = 0; i < 31000; ++i) packed.insert(packed.end(), {0x00, uint8_t(1 + i % 2)});
    bytes map(768, 0);
    map[3] = 200, map[7] = 200;
    const std::string path = folder.path("many-runs.lbm");
    write_file(path, picture_file(map, packed, static_cast<uint32_t>(packed.size())));

    start_viewer({path});
    const Window id = window_named("many-runs.lbm");
    ASSERT_NE(id, 0u) << "no window";
    // Red and green pixels by turns, the last of them, pixel 30,999 (row 96, column 279),
    // green; pixel 31,000 is left black.
    const screenshot shot = take_when(id, 559, 231, shown(0, 50, 0));
    ASSERT_EQ(shot.pixels.size(), 640u * 480u);
    EXPECT_EQ(shot.at(1, 1), shown(50, 0, 0));
    EXPECT_EQ(shot.at(3, 1), shown(0, 50, 0));
    EXPECT_EQ(shot.at(559, 231), shown(0, 50, 0));
    EXPECT_EQ(shot.at(561, 231), (rgb{0, 0, 0}));
    // Processor time, which a loaded machine does not stretch: drawing the whole window
    // 31,000 times takes many seconds of it.
    EXPECT_LT(cpu_time(viewer), 2s) << "the runs were drawn one by one";

    press_a_key(id);
    EXPECT_EQ(viewer_ended(), 0);
    EXPECT_EQ(windows_named("many-runs"), std::vector<Window>{}) << "the window closed";
}

TEST_F(window, closing_the_window_ends_it_with_return_code_0)
{
    start_viewer({quadrants});
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    ask_to_close(id);
    EXPECT_EQ(viewer_ended(), 0) << "closed as a desktop closes it";
    EXPECT_EQ(windows_named("quadrants"), std::vector<Window>{}) << "the window closed";
}

TEST_F(window, a_signal_ends_it_as_the_signal_does)
{
    // As a shell reports them: 128 and the signal's number.
    const struct {
        int signal, code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        start_viewer({quadrants});
        ASSERT_NE(window_named("quadrants.lbm"), 0u) << "no window";
        kill(viewer, c.signal);
        EXPECT_EQ(viewer_ended(), c.code) << strsignal(c.signal);
    }
}

TEST_F(window, the_display_or_the_window_going_away_ends_it_with_one_line_and_return_code_1)
{
    const std::string line = "vgaview: the display went away";
    // Its connection cut, as xkill does.
    start_viewer({quadrants});
    Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    x_command("xdotool windowkill " + std::to_string(id));
    EXPECT_EQ(viewer_ended(), 1) << "xkill";
    EXPECT_EQ(read_text(errors), line + "\n");

    // Its window destroyed by another client.
    start_viewer({quadrants});
    id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    {
        const x_connection connection(server->display);
        ASSERT_NE(connection.x, nullptr);
        XDestroyWindow(connection.x, id);
    }
    EXPECT_EQ(viewer_ended(), 1) << "window destroyed";
    EXPECT_EQ(read_text(errors), "vgaview: the window was destroyed by another program\n");

    // The X server ended.
    start_viewer({quadrants});
    ASSERT_NE(window_named("quadrants.lbm"), 0u) << "no window";
    server.reset();
    EXPECT_EQ(viewer_ended(), 1) << "server ended";
    EXPECT_EQ(read_text(errors), line + "\n");
}

TEST_F(window, a_request_that_the_server_refuses_is_told_as_refused_in_one_line)
{
    start_viewer({quadrants});
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    ASSERT_EQ(take_when(id, 480, 360, quadrant_colours[3]).width, 640);
    {
        // Another client frees the pictures that the viewer draws with: resource numbers are
        // not private in X, and the viewer's follow its window's.
        const x_connection connection(server->display);
        ASSERT_NE(connection.x, nullptr);
        for (XID resource = id + 1; resource < id + 8; ++resource) XRenderFreePicture(connection.x, resource);
        XSync(connection.x, False);
    }
    x_command("xdotool windowsize " + std::to_string(id) + " 700 500");
    EXPECT_EQ(viewer_ended(), 1);
    const std::string said = read_text(errors);
    EXPECT_TRUE(said.starts_with("vgaview: the X server refused a request")) << said;
    EXPECT_NE(said.find("BadPicture"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(window, has_the_properties_that_desktops_find_it_by_and_answers_their_pings)
{
    start_viewer({quadrants});
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window";
    const x_connection connection(server->display);
    Display* x = connection.x;
    ASSERT_NE(x, nullptr);

    // Read with Xlib's own readers of each property.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(x, id, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), viewer);
    XFree(data);
    ASSERT_EQ(XGetWindowProperty(x, id, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False));
    XFree(data);

    XTextProperty machine;
    ASSERT_TRUE(XGetWMClientMachine(x, id, &machine));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value), machine.nitems), host);
    XFree(machine.value);

    XWMHints* hints = XGetWMHints(x, id);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_TRUE(hints->input);
    XFree(hints);
    XSizeHints size;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(x, id, &size, &supplied));
    ASSERT_TRUE(size.flags & PMinSize);
    EXPECT_EQ(size.min_width, 320);
    EXPECT_EQ(size.min_height, 240);

    Atom* protocols;
    int protocol_count;
    ASSERT_TRUE(XGetWMProtocols(x, id, &protocols, &protocol_count));
    const std::vector<Atom> named(protocols, protocols + protocol_count);
    XFree(protocols);
    EXPECT_EQ(named, (std::vector<Atom>{XInternAtom(x, "WM_DELETE_WINDOW", False), XInternAtom(x, "_NET_WM_PING", False)}));
    EXPECT_TRUE(answers_a_ping(id, 12345));

    press_a_key(id);
    EXPECT_EQ(viewer_ended(), 0);
}

TEST_F(window, odd_screens_show_the_pictures_own_colours)
{
    const struct {
        const char* screen;
        std::vector<std::string> more;
        int error;  // how far a colour may lie from the DAC's, for the screen's fewer bits
    } screens[] = {
        // The server scales with RENDER, or, without it, vgaview does.
        {"1024x768x24", {}, 0},
        {"1024x768x24", {"-extension", "RENDER"}, 0},
        // 5, 6 and 5 bits of red, green and blue.
        {"1024x768x16", {}, 8},
        // 256 colours in a map, which the window's own map fills with the DAC's exactly.
        {"1024x768x8", {}, 0},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.screen << (screen.more.empty() ? "" : " without RENDER"));
        server = std::make_unique<x_server>(screen.screen, screen.more);
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        start_viewer({quadrants});
        const Window id = window_named("quadrants.lbm");
        ASSERT_NE(id, 0u) << "no window: " << read_text(errors);
        const auto near = [&screen](rgb a, rgb b) {
            return std::abs(a.r - b.r) <= screen.error && std::abs(a.g - b.g) <= screen.error &&
                   std::abs(a.b - b.b) <= screen.error;
        };
        screenshot shot = take(id);
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end && !(shot.width == 640 && near(shot.at(480, 360), quadrant_colours[3]))) {
            std::this_thread::sleep_for(20ms);
            shot = take(id);
        }
        ASSERT_EQ(shot.pixels.size(), 640u * 480u);
        const int points[][2] = {{160, 60}, {480, 60}, {160, 360}, {480, 360}};
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(near(shot.at(points[q][0], points[q][1]), quadrant_colours[q]))
                << q << ": " << shot.at(points[q][0], points[q][1]) << " for " << quadrant_colours[q];
        EXPECT_TRUE(near(shot.at(100, 117), quadrant_colours[0]));
        EXPECT_TRUE(near(shot.at(100, 123), quadrant_colours[2]));
        press_a_key(id);
        EXPECT_EQ(viewer_ended(), 0);
        EXPECT_EQ(read_text(errors), "");
    }
}

TEST_F(window, a_huge_window_is_drawn_in_little_memory)
{
    // A build with AddressSanitizer reserves terabytes of address space before main.
    const program_output bare = run({"/bin/sh", "-c", "ulimit -v 400000 && exec \"$0\"", VGAVIEW});
    if (bare.code != 0) GTEST_SKIP() << "vgaview does not start at all under the limit: " << bare.err;
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"-extension", "RENDER"}}) {
        SCOPED_TRACE(more.empty() ? "scaled by the server" : "scaled by vgaview");
        server = std::make_unique<x_server>("1024x768x24", more);
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        start_viewer({quadrants}, "ulimit -v 400000 && ");
        const Window id = window_named("quadrants.lbm");
        ASSERT_NE(id, 0u) << "no window: " << read_text(errors);
        ASSERT_EQ(take_when(id, 480, 360, quadrant_colours[3]).width, 640);
        // The largest that X allows: the 4:3 area is 32767 x 24575, 3.2 GB at 4 bytes a pixel,
        // with a bar 4,096 rows high above it, where the screen shows the window's corner.
        x_command("xdotool windowsize " + std::to_string(id) + " 32767 32767");
        EXPECT_EQ(take_when(id, 10, 10, rgb{0, 0, 0}).at(10, 10), (rgb{0, 0, 0})) << read_text(errors);
        x_command("xdotool windowsize " + std::to_string(id) + " 640 480");
        // The bands come from the top: the last quadrant shows once the drawing is whole.
        const screenshot shot = take_when(id, 480, 360, quadrant_colours[3]);
        ASSERT_EQ(shot.pixels.size(), 640u * 480u);
        EXPECT_EQ(shot.at(10, 10), quadrant_colours[0]);
        EXPECT_EQ(shot.at(480, 360), quadrant_colours[3]);
        // About 10 MB of shared libraries and the viewer's own; drawn whole, the window took
        // gigabytes.
        EXPECT_LT(peak_memory_kb(), 40000);
        press_a_key(id);
        EXPECT_EQ(viewer_ended(), 0);
        EXPECT_EQ(read_text(errors), "");
    }
}

TEST_F(window, a_resize_or_a_burst_of_exposures_sends_the_server_little)
{
    // A screen that holds a full-HD window.
    server = std::make_unique<x_server>("2048x1200x24");
    ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
    counting_proxy proxy(server->display);
    ASSERT_FALSE(proxy.display.empty());
    start_viewer({quadrants}, "", proxy.display);
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window: " << read_text(errors);
    ASSERT_EQ(take_when(id, 480, 360, quadrant_colours[3]).width, 640);

    // Drawn whole, 1920 x 1080 is 8.3 MB; the server scales the frame, which it has.
    const size_t resize = bytes_sent_for(proxy, id, [&] {
        x_command("xdotool windowsize " + std::to_string(id) + " 1920 1080");
        const screenshot shot = take_when(id, 1500, 900, quadrant_colours[3]);
        EXPECT_EQ(shot.at(1500, 900), quadrant_colours[3]);
        EXPECT_EQ(shot.at(100, 500), (rgb{0, 0, 0}));
    });
    EXPECT_LE(resize, 2'000'000u);

    // 300 parts of the window uncovered at once are drawn as one, or as a few where the
    // server hands them over in more than one piece; drawn one by one, they send 300 times.
    const size_t once = bytes_sent_for(proxy, id, [&] { expose(id, 1); });
    const size_t burst = bytes_sent_for(proxy, id, [&] { expose(id, 300); });
    EXPECT_GT(once, 0u) << "an exposure draws";
    EXPECT_LE(burst, 10 * once) << "one exposure sends " << once << " bytes";
    press_a_key(id);
    EXPECT_EQ(viewer_ended(), 0);
}

TEST_F(window, opens_under_a_200_mb_limit_of_address_space)
{
    // A build with AddressSanitizer reserves terabytes of address space before main.
    const program_output bare = run({"/bin/sh", "-c", "ulimit -v 200000 && exec \"$0\"", VGAVIEW});
    if (bare.code != 0) GTEST_SKIP() << "vgaview does not start at all under the limit: " << bare.err;
    start_viewer({quadrants}, "ulimit -v 200000 && ");
    const Window id = window_named("quadrants.lbm");
    ASSERT_NE(id, 0u) << "no window: " << read_text(errors);
    const screenshot shot = take_when(id, 480, 360, quadrant_colours[3]);
    ASSERT_EQ(shot.pixels.size(), 640u * 480u);
    EXPECT_EQ(shot.at(160, 60), quadrant_colours[0]);
    EXPECT_EQ(shot.at(480, 360), quadrant_colours[3]);
    press_a_key(id);
    EXPECT_EQ(viewer_ended(), 0);
    EXPECT_EQ(read_text(errors), "");
}

TEST_F(window, an_empty_tail_opens_no_window)
{
    start_viewer({});
    EXPECT_EQ(viewer_ended(), 0) << "it ended at once, waiting for no key";
    EXPECT_EQ(windows_named(""), std::vector<Window>{});
}

// The stripes at 640 x 480, 1000 x 600 and 800 x 160 (the 4:3 area 640 x 480, 800 x 600,
// 213 x 160), scaled by the server and, without RENDER, by vgaview: as even and of the same
// tone at any size, and as ImageMagick and netpbm scale them.
TEST_F(window, stripes_one_pixel_wide_are_even_and_keep_their_tone_at_any_size)
{
    const std::string picture = folder.path("stripes.lbm");
    write_file(picture, stripes::picture());
    const std::string png = folder.path("stripes.png");
    ASSERT_EQ(run({VGAVIEW_SNAP, png, picture}, {}, patience).code, 0);
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"-extension", "RENDER"}}) {
        SCOPED_TRACE(more.empty() ? "scaled by the server" : "scaled by vgaview");
        server = std::make_unique<x_server>("1024x768x24", more);
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        start_viewer({picture});
        const Window id = window_named("stripes.lbm");
        ASSERT_NE(id, 0u) << "no window: " << read_text(errors);
        const struct {
            int width, height;
            int x, shown_width, shown_height;
        } sizes[] = {{640, 480, 0, 640, 480}, {1000, 600, 100, 800, 600}, {800, 160, 293, 213, 160}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
            x_command("xdotool windowsize " + std::to_string(id) + " " + std::to_string(size.width) + " " +
                      std::to_string(size.height));
            const bytes expected = sharp_reference(png, size.shown_width, size.shown_height);
            ASSERT_FALSE(expected.empty());
            // Once it is drawn at the size, its 4:3 area as the reference, within the rounding of
            // the weights of a blend.
            const auto off_from_reference = [&](const screenshot& shot) {
                if (shot.width != size.width || shot.height != size.height) return std::string("another size");
                std::ostringstream said;
                for (int y = 0; y < size.shown_height; ++y)
                    for (int x = 0; x < size.shown_width; ++x) {
                        const rgb c = shot.at(size.x + x, y);
                        const uint8_t* e = &expected[(size_t(y) * size.shown_width + x) * 3];
                        if (std::abs(c.r - e[0]) > 3 || std::abs(c.g - e[1]) > 3 || std::abs(c.b - e[2]) > 3) {
                            said << "at " << x << ", " << y << ": " << c << " for (" << int{e[0]} << ", " << int{e[1]}
                                 << ", " << int{e[2]} << ")";
                            return said.str();
                        }
                    }
                return said.str();
            };
            screenshot shot = take(id);
            const auto end = std::chrono::steady_clock::now() + patience;
            while (std::chrono::steady_clock::now() < end && !off_from_reference(shot).empty()) {
                std::this_thread::sleep_for(50ms);
                shot = take(id);
            }
            ASSERT_EQ(off_from_reference(shot), "");
            bytes shown;
            for (int y = 0; y < size.shown_height; ++y)
                for (int x = 0; x < size.shown_width; ++x) {
                    const rgb c = shot.at(size.x + x, y);
                    shown.insert(shown.end(), {c.r, c.g, c.b});
                }
            EXPECT_EQ(stripes::faults(shown.data(), size_t(size.shown_width) * 3, size.shown_width, size.shown_height), "");
        }
        press_a_key(id);
        EXPECT_EQ(viewer_ended(), 0);
        EXPECT_EQ(read_text(errors), "");
    }
}

// VGAVIEW_SCREEN chooses the screen: the terminal with a display at hand, a window only.
TEST_F(window, vgaview_screen_chooses_the_terminal_or_the_window)
{
    const struct {
        environment_changes environment;
        const char* said;
    } cases[] = {
        {{"VGAVIEW_SCREEN=terminal"},
         "vgaview: no screen to show the picture on: VGAVIEW_SCREEN=terminal asks for no window, and standard output is "
         "not a terminal\n"},
        {{"VGAVIEW_SCREEN=window", "DISPLAY"}, "vgaview: no window to show the picture in: no display for a window\n"},
        {{"VGAVIEW_SCREEN=sixels", "DISPLAY"},
         "vgaview: VGAVIEW_SCREEN=\"sixels\" is neither window nor terminal, and is not heeded\n"
         "vgaview: no screen to show the picture on: no display for a window, and standard output is not a terminal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.front());
        environment_changes environment = {"DISPLAY=" + server->display, "WAYLAND_DISPLAY"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const program_output done = run({VGAVIEW, quadrants}, environment, patience);
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.err, c.said);
    }
    EXPECT_EQ(windows_named(""), std::vector<Window>{});
}

// A Wayland display named where libwayland cannot look for it: vgaview's own line, alone,
// naming it.
TEST(window_on_wayland, a_display_without_a_runtime_folder_gives_vgaview_s_one_line_only)
{
    scratch_folder folder;
    const std::string path = folder.path("quadrants.lbm");
    write_file(path, quadrant_picture());
    for (const std::string runtime_folder : {"XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR=relative/folder"}) {
        // Standard output is a pipe, not a terminal.
        const program_output done =
            run({VGAVIEW, path}, {"DISPLAY", "WAYLAND_DISPLAY=wayland-0", "SDL_VIDEODRIVER", runtime_folder}, patience);
        EXPECT_EQ(done.code, 0) << runtime_folder;
        EXPECT_EQ(done.err, "vgaview: no screen to show the picture on: no display for a window (the Wayland display "
                            "\"wayland-0\": XDG_RUNTIME_DIR names no folder for it), and standard output is not a "
                            "terminal\n")
            << runtime_folder;
    }
}

// A Wayland display that cannot be reached, and no X display: the one line names it and why,
// and libwayland adds none of its own.
TEST(window_on_wayland, an_unreachable_display_is_named_in_the_one_line)
{
    scratch_folder folder;
    const std::string path = folder.path("quadrants.lbm");
    write_file(path, quadrant_picture());
    const std::string runtime = folder.path("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    write_file(runtime + "/plain", bytes{'x'});
    ASSERT_EQ(mkdir((runtime + "/folder").c_str(), 0700), 0);
    // A socket that nothing listens on any more.
    const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, (runtime + "/dead").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(dead);
    const std::string too_long(120, 'w');
    const struct {
        std::string display, reason;
    } cases[] = {
        {"plain", "it is not a socket"},
        {"folder", "it is not a socket"},
        {"dead", "Connection refused"},
        {"absent", "No such file or directory"},
        {runtime + "/dead", "Connection refused"},
        {too_long, "its path is longer than a socket's address holds"},
    };
    for (const auto& c : cases) {
        const program_output done = run({VGAVIEW, path},
                                        {"DISPLAY", "WAYLAND_DISPLAY=" + c.display, "XDG_RUNTIME_DIR=" + runtime}, patience);
        EXPECT_EQ(done.code, 0) << c.display;
        EXPECT_EQ(done.err, "vgaview: no screen to show the picture on: no display for a window (the Wayland display \"" +
                                c.display + "\": " + c.reason + "), and standard output is not a terminal\n");
    }
}

} // namespace
