// The window drawn with libwayland-client alone: the frame scaled to the window here, each
// window pixel taking the nearest frame pixel, into a wl_shm buffer that the compositor reads.
// A key on any keyboard of the seat ends it; without a seat, closing the window does.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <vector>

#include "screens/paced_window.hpp"
#include "screens/window_parts.hpp"
#include "screens/window_wayland.hpp"

namespace {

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

// The window pixels of the 4:3 area take the frame pixel under their corner; black around.
// The byte that XRGB leaves unused is 255 all the same: a reader of the compositor's output
// that takes it for alpha (weston's screenshots) then sees the picture, not a transparent one.
// A row that takes the same frame row as the one above is a copy of it.
void scale_frame(uint32_t* pixels, int width, int height)
{
    constexpr uint32_t opaque = 0xFF000000;
    uint32_t colours[dac_registers];
    dac_colours(memory_vga, colours);
    for (uint32_t& colour : colours) colour |= opaque;
    const window_area shown = letterboxed(width, height);
    const auto stride = static_cast<size_t>(width);
    const auto row_at = [&](int y) { return pixels + static_cast<size_t>(y) * stride; };
    std::fill(pixels, row_at(shown.y), opaque);
    std::fill(row_at(shown.y + shown.height), row_at(height), opaque);
    std::vector<int> column_of(static_cast<size_t>(shown.width));
    for (int x = 0; x < shown.width; ++x) column_of[static_cast<size_t>(x)] = x * frame_width / shown.width;
    const uint8_t* above = nullptr;
    for (int y = 0; y < shown.height; ++y) {
        uint32_t* line = row_at(shown.y + y);
        std::fill(line, line + shown.x, opaque);
        std::fill(line + shown.x + shown.width, line + width, opaque);
        const uint8_t* row = memory_vga.frame + (y * frame_height / shown.height) * frame_width;
        uint32_t* out = line + shown.x;
        if (row == above)
            std::copy_n(out - stride, shown.width, out);
        else
            for (int x = 0; x < shown.width; ++x) out[x] = colours[row[column_of[static_cast<size_t>(x)]]];
        above = row;
    }
}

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
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    uint32_t wm_base_name = 0, decoration_manager_name = 0;
    bool key_pressed = false;
};

wayland_connection::~wayland_connection()
{
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (seat) wl_seat_destroy(seat);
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

void global_announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* wayland = static_cast<wayland_connection*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !wayland->compositor)
        wayland->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (strcmp(interface, wl_shm_interface.name) == 0 && !wayland->shm)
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

class wayland_screen final : public paced_window, toplevel_events {
public:
    wayland_screen(std::unique_ptr<wayland_connection> connection, std::string picture_name)
        : wayland(std::move(connection)), name(std::move(picture_name))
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
    // A new buffer with the screen scaled to the window's size.
    shm_buffer& drawn_buffer();
    // Waits for events and handles them.
    void handle_events();
    // Sends what is queued and handles the events that have come, without waiting for any.
    void handle_waiting_events();
    void check_connection();

    std::unique_ptr<wayland_connection> wayland;
    std::string name;
    wl_surface* surface = nullptr;
    std::unique_ptr<wayland_toplevel> toplevel;
    // The buffers that the compositor may still read.
    std::list<shm_buffer> buffers;
    int width = shown_width * window_scale;
    int height = shown_height * window_scale;
    bool configured_once = false;
    // The size of the buffer last committed.
    int drawn_width = 0, drawn_height = 0;
    // A configure of another size has come: the window is drawn again at its size.
    bool to_draw = false;
    bool closing = false;
};

wayland_screen::~wayland_screen()
{
    toplevel.reset();
    buffers.clear();
    if (surface) wl_surface_destroy(surface);
}

void wayland_screen::open()
{
    if (surface) return;
    surface = wl_compositor_create_surface(wayland->compositor);
    const std::string title = window_title(name, false);
    // Where the compositor offers to draw the frame, it does; else libdecor draws it.
    if (wayland->decoration_manager_name != 0)
        toplevel = xdg_toplevel_with_frame(
            {wayland->display, wayland->registry, wayland->wm_base_name, wayland->decoration_manager_name}, surface,
            title, *this);
    else
        toplevel = libdecor_toplevel(wayland->display, surface, title, *this);
    toplevel->map();
    // The compositor's first configure is on its way as the run goes on; the window takes its
    // first buffer after it, at the end of a short run or the first drawing of a long one.
    wl_display_flush(wayland->display);
    drawn();
}

// A configure of the size last drawn is answered at once: the surface's commit applies it, and
// libdecor's frame, with the picture as it is. Another size is drawn anew once the events at
// hand are handled, not inside their handling.
void wayland_screen::configured(int new_width, int new_height)
{
    if (new_width > 0) width = new_width;
    if (new_height > 0) height = new_height;
    configured_once = true;
    if (width == drawn_width && height == drawn_height)
        wl_surface_commit(surface);
    else
        to_draw = true;
}

shm_buffer& wayland_screen::drawn_buffer()
{
    buffers.remove_if([](const shm_buffer& buffer) { return buffer.released; });
    shm_buffer& buffer = buffers.emplace_back(wayland->shm, width, height);
    if (!buffer.made()) {
        buffers.pop_back();
        fprintf(stderr, "vgaview: cannot draw the window: %s\n", strerror(errno));
        _exit(1);
    }
    scale_frame(buffer.pixels, width, height);
    return buffer;
}

void wayland_screen::draw()
{
    // The run may change the screen before it sets mode 13h and the window opens.
    if (!surface) return;
    shm_buffer* buffer = &drawn_buffer();
    // The first drawing is made before the compositor's first configure is awaited, at the size
    // that the window asks for, while the configure comes and libdecor makes its frame.
    if (!configured_once) {
        while (!configured_once && !closing) handle_events();
        if (!configured_once) return;
        // Of another size, it was never the compositor's: it goes as the new one is made.
        if (buffer->width != width || buffer->height != height) {
            buffer->released = true;
            buffer = &drawn_buffer();
        }
    }
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    drawn_width = width;
    drawn_height = height;
    to_draw = false;
    handle_waiting_events();
    drawn();
}

void wayland_screen::handle_events()
{
    if (toplevel->dispatch()) return;
    check_connection();
    display_went_away(nullptr);
}

void wayland_screen::handle_waiting_events()
{
    while (wl_display_prepare_read(wayland->display) != 0) wl_display_dispatch_pending(wayland->display);
    wl_display_flush(wayland->display);
    pollfd ready = {wl_display_get_fd(wayland->display), POLLIN, 0};
    if (poll(&ready, 1, 0) == 1)
        wl_display_read_events(wayland->display);
    else
        wl_display_cancel_read(wayland->display);
    wl_display_dispatch_pending(wayland->display);
    check_connection();
}

void wayland_screen::check_connection()
{
    if (const int error = wl_display_get_error(wayland->display)) display_went_away(strerror(error));
}

void wayland_screen::wait_for_key()
{
    draw();
    while (!wayland->key_pressed && !closing)
        if (to_draw)
            draw();
        else
            handle_events();
}

} // namespace

std::unique_ptr<window_screen> wayland_window(const std::string& name)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    auto wayland = std::make_unique<wayland_connection>(display);
    wayland->registry = wl_display_get_registry(display);
    wl_registry_add_listener(wayland->registry, &registry_listener, wayland.get());
    if (wl_display_roundtrip(display) < 0 || !wayland->compositor || !wayland->shm || wayland->wm_base_name == 0)
        return nullptr;
    return std::make_unique<wayland_screen>(std::move(wayland), name);
}
