// The window drawn with libwayland-client alone: the frame scaled to the window here, as every
// screen scales it (scaler.hpp), into a wl_shm buffer that the compositor reads, at the pixels
// of the output that shows it (a HiDPI output's scale of 2, say), so that the compositor does
// not scale it again. A key on any keyboard of the seat ends it; without a seat, closing the
// window does.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/escaped.hpp"
#include "screens/paced_window.hpp"
#include "screens/scaler.hpp"
#include "screens/screen_modules.hpp"
#include "screens/screen_rgb.hpp"
#include "screens/wayland/answer_watchdog.hpp"
#include "screens/wayland/wayland_window.hpp"
#include "screens/window_parts.hpp"

namespace {

// How long the compositor may take to answer the first round trip, and then a new window's
// first configure: one that has stopped, or a socket that something else listens on, gives no
// window, rather than a wait for good.
constexpr int answer_ms = 2000;

// The line that says so, with the connection's error where it has one.
std::string not_answered(int error = 0)
{
    const char* display = getenv("WAYLAND_DISPLAY");
    return "the Wayland display \"" + escaped(display ? display : "") + "\" did not answer " +
           (error ? "(" + std::string(strerror(error)) + ")" : "within " + std::to_string(answer_ms / 1000) + " s");
}

// A buffer in memory shared with the compositor, kept until the compositor releases it.
class shm_buffer {
public:
    shm_buffer(wl_shm* shm, int width, int height);
    ~shm_buffer();
    shm_buffer(const shm_buffer&) = delete;
    shm_buffer& operator=(const shm_buffer&) = delete;

    bool made() const { return buffer != nullptr; }
    const int width, height;
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool released = false;

private:
    static void on_release(void* data, wl_buffer*) { static_cast<shm_buffer*>(data)->released = true; }
    static constexpr wl_buffer_listener listener = {on_release};
    size_t size;
};

shm_buffer::shm_buffer(wl_shm* shm, int buffer_width, int buffer_height)
    : width(buffer_width), height(buffer_height), size(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
{
    const int fd = memfd_create("vgaview", MFD_CLOEXEC);
    if (fd < 0) return;
    // Its pages made at once, rather than one fault at a time as they are first written.
    void* memory = ftruncate(fd, static_cast<off_t>(size)) == 0
                       ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
                       : MAP_FAILED;
    if (memory != MAP_FAILED) {
        pixels = static_cast<uint32_t*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        wl_buffer_add_listener(buffer, &listener, this);
    }
    close(fd);
}

shm_buffer::~shm_buffer()
{
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, size);
}

// The 4:3 area scaled from the frame, black around it. The byte that XRGB leaves unused is 255
// all the same: a reader of the compositor's output that takes it for alpha (weston's
// screenshots) then sees the picture, not a transparent one.
void scale_frame(const vga_state& vga, uint32_t* pixels, int width, int height)
{
    constexpr uint32_t opaque = 0xFF000000;
    const window_area shown = letterboxed(width, height);
    const auto stride = static_cast<size_t>(width);
    const auto row_at = [&](int y) { return pixels + static_cast<size_t>(y) * stride; };
    std::fill(pixels, row_at(shown.y), opaque);
    std::fill(row_at(shown.y + shown.height), row_at(height), opaque);
    for (int y = shown.y; y < shown.y + shown.height; ++y) {
        std::fill(row_at(y), row_at(y) + shown.x, opaque);
        std::fill(row_at(y) + shown.x + shown.width, row_at(y + 1), opaque);
    }
    if (shown.width <= 0 || shown.height <= 0) return;
    const frame_scaler scaler(shown.width, shown.height);
    scaler.rgb_rows(frame_rgb(vga).data(), 0, shown.height, row_at(shown.y) + shown.x, stride);
}

// An output of the compositor and its scale: how many of its pixels a surface's pixel takes.
struct wayland_output {
    wl_output* output;
    int scale = 1;
};

// The connection and the globals that the window binds itself, found in the registry's first
// announcements; a seat may come later.
struct wayland_connection {
    explicit wayland_connection(wl_display* connection) : display(connection) {}
    ~wayland_connection();
    wayland_connection(const wayland_connection&) = delete;
    wayland_connection& operator=(const wayland_connection&) = delete;

    wl_display* display;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    // Version 3 and later take a buffer's scale.
    uint32_t compositor_version = 0;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::list<wayland_output> outputs;
    uint32_t wm_base_name = 0, decoration_manager_name = 0;
    bool key_pressed = false;
};

wayland_connection::~wayland_connection()
{
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (seat) wl_seat_destroy(seat);
    for (const wayland_output& output : outputs) wl_output_destroy(output.output);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

void keymap_given(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void keyboard_entered(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboard_left(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A key pressed while the window has the keyboard; the keys held as it gets it do not count.
void key_changed(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<wayland_connection*>(data)->key_pressed = true;
}
void modifiers_changed(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// The repeat rate is sent to a keyboard of version 4 and later only.
constexpr wl_keyboard_listener keyboard_listener = {keymap_given, keyboard_entered, keyboard_left, key_changed,
                                                    modifiers_changed, nullptr};

// The seat's keyboard as it comes and goes.
void seat_capabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* wayland = static_cast<wayland_connection*>(data);
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && !wayland->keyboard) {
        wayland->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wayland->keyboard, &keyboard_listener, wayland);
    } else if (!has_keyboard && wayland->keyboard) {
        wl_keyboard_destroy(wayland->keyboard);
        wayland->keyboard = nullptr;
    }
}
// The seat's name is sent to a seat of version 2 and later only.
constexpr wl_seat_listener seat_listener = {seat_capabilities, nullptr};

// An output's scale, sent to an output of version 2 and later; its geometry, modes, end of a
// change, name and description do not matter to the window.
void output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
{
}
void output_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void output_done(void*, wl_output*) {}
void output_scaled(void* data, wl_output* output, int32_t scale)
{
    auto* wayland = static_cast<wayland_connection*>(data);
    for (wayland_output& known : wayland->outputs)
        if (known.output == output) known.scale = std::max(1, scale);
}
constexpr wl_output_listener output_listener = {output_geometry, output_mode, output_done, output_scaled, nullptr,
                                                nullptr};

void global_announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* wayland = static_cast<wayland_connection*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !wayland->compositor) {
        wayland->compositor_version = std::min(version, 3u);
        wayland->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, wayland->compositor_version));
    } else if (strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wayland->outputs.push_back({output});
        wl_output_add_listener(output, &output_listener, wayland);
    } else if (strcmp(interface, wl_shm_interface.name) == 0 && !wayland->shm)
        wayland->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !wayland->seat) {
        // Version 1: the capabilities alone, the seat's name unasked.
        wayland->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(wayland->seat, &seat_listener, wayland);
    } else if (strcmp(interface, "xdg_wm_base") == 0)
        wayland->wm_base_name = name;
    else if (strcmp(interface, "zxdg_decoration_manager_v1") == 0)
        wayland->decoration_manager_name = name;
}
// A seat that goes leaves its objects inert; nothing else that the window uses goes away.
void global_removed(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener registry_listener = {global_announced, global_removed};

// Whether this process may have count threads running at once beside its own: not where it has
// used up its user's processes (prlimit --nproc), say. Each waits until all have started.
bool threads_can_start(int count)
{
    std::mutex starting;
    std::unique_lock held(starting);
    std::vector<std::thread> started;
    try {
        while (static_cast<int>(started.size()) < count)
            started.emplace_back([&starting] { const std::lock_guard taken(starting); });
    } catch (const std::system_error&) {
    }
    held.unlock();
    for (std::thread& thread : started) thread.join();
    return static_cast<int>(started.size()) == count;
}

// The most threads that libdecor's frame takes at once: its making and the fonts read ahead
// (libdecor_toplevel.cpp), then pango's two as it draws the title.
constexpr int frame_threads = 4;

class wayland_screen final : public paced_window, toplevel_events {
public:
    wayland_screen(const vga_state& shown_vga, std::unique_ptr<wayland_connection> connection, std::string picture_name)
        : paced_window(shown_vga), wayland(std::move(connection)), name(std::move(picture_name))
    {
    }
    ~wayland_screen() override;
    wayland_screen(const wayland_screen&) = delete;
    wayland_screen& operator=(const wayland_screen&) = delete;

    bool showing() const override { return surface != nullptr; }
    void wait_for_key() override;

private:
    void open() override;
    void draw() override;
    void configured(int new_width, int new_height) override;
    void close_asked() override { closing = true; }
    // How many of its outputs' pixels each of the window's takes: the largest scale of the
    // outputs that show it, or before any does, of all outputs, within longest_buffer_side;
    // 1 where the compositor takes no buffer's scale.
    int buffer_scale() const;
    // A new buffer with the screen scaled to the window's size at scale.
    shm_buffer& drawn_buffer(int scale);
    // Waits up to timeout_ms (-1: for good) for events and handles them.
    void handle_events(int timeout_ms);
    void check_connection();

    static void entered(void* data, wl_surface*, wl_output* output)
    {
        static_cast<wayland_screen*>(data)->showing_outputs.push_back(output);
    }
    static void left(void* data, wl_surface*, wl_output* output)
    {
        std::erase(static_cast<wayland_screen*>(data)->showing_outputs, output);
    }
    // Newer libwayland adds the preferred scale and transform: they stay null.
    static inline const wl_surface_listener surface_listener = [] {
        wl_surface_listener listener{};
        listener.enter = entered;
        listener.leave = left;
        return listener;
    }();

    std::unique_ptr<wayland_connection> wayland;
    std::string name;
    wl_surface* surface = nullptr;
    // From the window's making until its first configure.
    std::optional<answer_watchdog> watchdog;
    std::unique_ptr<wayland_toplevel> toplevel;
    std::vector<wl_output*> showing_outputs;
    // The buffers that the compositor may still read.
    std::list<shm_buffer> buffers;
    int width = shown_width * window_scale;
    int height = shown_height * window_scale;
    bool configured_once = false;
    // The size of the buffer last committed, in the window's own pixels, and its scale.
    int drawn_width = 0, drawn_height = 0, drawn_scale = 0;
    // A configure of another size has come: the window is drawn again at its size.
    bool to_draw = false;
    bool closing = false;
};

wayland_screen::~wayland_screen()
{
    watchdog.reset();
    toplevel.reset();
    buffers.clear();
    if (surface) wl_surface_destroy(surface);
}

void wayland_screen::open()
{
    if (surface) return;
    // libdecor's set-up and the frame's making wait on the compositor where it wants: a
    // compositor that does not answer them within the limit has its socket shut down.
    watchdog.emplace(wl_display_get_fd(wayland->display), answer_ms);
    surface = wl_compositor_create_surface(wayland->compositor);
    wl_surface_add_listener(surface, &surface_listener, this);
    const std::string title = window_title(name, false);
    const shell_globals globals = {wayland->display, wayland->registry, wayland->wm_base_name,
                                   wayland->decoration_manager_name};
    // Where the compositor offers to draw the frame, it does; else libdecor draws it, where it
    // can start the threads that the frame and pango's drawing of the title take (a GLib
    // thread that cannot start ends the process). Else the window goes without a frame.
    if (wayland->decoration_manager_name != 0 || !threads_can_start(frame_threads))
        toplevel = xdg_toplevel_with_frame(globals, surface, title, *this);
    else
        toplevel = libdecor_toplevel(wayland->display, surface, title, *this);
    toplevel->map();
    // The compositor's first configure is on its way as the run goes on; the window takes its
    // first buffer after it, at the end of a short run or the first drawing of a long one.
    wl_display_flush(wayland->display);
    drawn();
}

int wayland_screen::buffer_scale() const
{
    if (wayland->compositor_version < 3) return 1;
    int scale = 1;
    for (const wayland_output& output : wayland->outputs)
        if (showing_outputs.empty() || std::find(showing_outputs.begin(), showing_outputs.end(), output.output) !=
                                           showing_outputs.end())
            scale = std::max(scale, output.scale);
    return std::clamp(longest_buffer_side / std::max(width, height), 1, scale);
}

// A configure of the size last drawn is answered at once: the surface's commit applies it, and
// libdecor's frame, with the picture as it is. Another size is drawn anew once the events at
// hand are handled, not inside their handling.
void wayland_screen::configured(int new_width, int new_height)
{
    if (new_width > 0) width = std::min(new_width, longest_buffer_side);
    if (new_height > 0) height = std::min(new_height, longest_buffer_side);
    configured_once = true;
    watchdog.reset();
    if (width == drawn_width && height == drawn_height)
        wl_surface_commit(surface);
    else
        to_draw = true;
}

shm_buffer& wayland_screen::drawn_buffer(int scale)
{
    buffers.remove_if([](const shm_buffer& buffer) { return buffer.released; });
    shm_buffer& buffer = buffers.emplace_back(wayland->shm, width * scale, height * scale);
    if (!buffer.made()) {
        const int reason = errno;
        buffers.pop_back();
        window_ended(std::string("cannot draw the window: ") + strerror(reason));
    }
    try {
        scale_frame(vga, buffer.pixels, buffer.width, buffer.height);
    } catch (const std::bad_alloc&) {
        window_ended("not enough memory to draw the window");
    }
    return buffer;
}

void wayland_screen::draw()
{
    // The run may change the screen before it sets mode 13h and the window opens.
    if (!surface) return;
    int scale = buffer_scale();
    shm_buffer* buffer = &drawn_buffer(scale);
    // The first drawing is made before the compositor's first configure is awaited, at the size
    // that the window asks for, while the configure comes and libdecor makes its frame.
    if (!configured_once) {
        const uint64_t end = milliseconds_now() + answer_ms;
        while (!configured_once && !closing) {
            const uint64_t now = milliseconds_now();
            if (now >= end) window_ended(not_answered());
            handle_events(static_cast<int>(end - now));
        }
        if (!configured_once) return;
        // Of another size, it was never the compositor's: it goes as the new one is made.
        scale = buffer_scale();
        if (buffer->width != width * scale || buffer->height != height * scale) {
            buffer->released = true;
            buffer = &drawn_buffer(scale);
        }
    }
    if (wayland->compositor_version >= 3) wl_surface_set_buffer_scale(surface, scale);
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    drawn_width = width;
    drawn_height = height;
    drawn_scale = scale;
    to_draw = false;
    // The events that have come meanwhile, without waiting for more.
    handle_events(0);
    drawn();
}

void wayland_screen::handle_events(int timeout_ms)
{
    const bool connected = toplevel->dispatch(timeout_ms);
    if (watchdog && watchdog->expired()) window_ended(not_answered());
    check_connection();
    if (!connected) window_ended("the display went away");
}

void wayland_screen::check_connection()
{
    if (const int error = wl_display_get_error(wayland->display))
        window_ended(std::string("the display went away: ") + strerror(error));
}

void wayland_screen::wait_for_key()
{
    draw();
    while (!wayland->key_pressed && !closing)
        if (to_draw || (configured_once && buffer_scale() != drawn_scale))
            draw();
        else
            handle_events(-1);
}

void synced(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
constexpr wl_callback_listener sync_listener = {synced};

// Whether the compositor answers a round trip within answer_ms; its events are handled.
bool answers_in_time(wl_display* display)
{
    bool answered = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &sync_listener, &answered);
    const uint64_t end = milliseconds_now() + answer_ms;
    for (uint64_t now = milliseconds_now(); !answered && now < end; now = milliseconds_now())
        if (!dispatch_within(display, static_cast<int>(end - now))) break;
    wl_callback_destroy(callback);
    return answered;
}

} // namespace

bool dispatch_within(wl_display* display, int timeout_ms)
{
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd readable = {wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&readable, 1, timeout_ms);
    if (ready <= 0) {
        wl_display_cancel_read(display);
        return ready == 0 || errno == EINTR;
    }
    return wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
}

// The Wayland window as a module of its own: the window on the display that WAYLAND_DISPLAY
// names, which the caller has checked names one; where it names none, libwayland tries a
// default one.
extern "C" window_screen* vgaview_window(const vga_state* vga, const char* name, char* why, size_t why_size)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        snprintf(why, why_size, "%s", strerror(errno));
        return nullptr;
    }
    auto wayland = std::make_unique<wayland_connection>(display);
    wayland->registry = wl_display_get_registry(display);
    wl_registry_add_listener(wayland->registry, &registry_listener, wayland.get());
    if (!answers_in_time(display)) {
        // Said at once, as vgaview goes on to another screen.
        fprintf(stderr, "vgaview: %s\n", not_answered(wl_display_get_error(display)).c_str());
        return nullptr;
    }
    if (!wayland->compositor || !wayland->shm || wayland->wm_base_name == 0) {
        snprintf(why, why_size, "the compositor lacks %s",
                 !wayland->compositor ? "wl_compositor" : !wayland->shm ? "wl_shm" : "xdg_wm_base");
        return nullptr;
    }
    return new wayland_screen(*vga, std::move(wayland), name);
}
