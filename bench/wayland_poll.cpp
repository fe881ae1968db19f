// wayland-poll PICTURE.ppm COMMAND...: window-poll's twin for a wlroots compositor (sway): starts
// COMMAND and prints the milliseconds from its start until the compositor's first output shows
// PICTURE (picture_colours.hpp), read frame after frame through wlr-screencopy, and ends it
// (stopwatch.hpp). The compositor copies a frame as it next draws the output, so a look costs
// at most one of its frames. Exit code 0 with the time, 1 when the picture did not show within
// 10 s, 2 on a usage or Wayland error.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "picture_colours.hpp"
#include "stopwatch.hpp"

namespace {

// wlr-screencopy, version 1, which no Debian package describes in XML: its manager and its
// frame, their requests and events in the protocol's order, as wayland-scanner would make them.
extern const wl_interface frame_interface;
const wl_interface* capture_types[] = {&frame_interface, nullptr, &wl_output_interface};
const wl_interface* copy_types[] = {&wl_buffer_interface};
const wl_message manager_requests[] = {{"capture_output", "nio", capture_types}};
const wl_interface manager_interface = {"zwlr_screencopy_manager_v1", 1, 1, manager_requests, 0, nullptr};
const wl_message frame_requests[] = {{"copy", "o", copy_types}, {"destroy", "", nullptr}};
const wl_message frame_events[] = {
    {"buffer", "uuuu", nullptr}, {"flags", "u", nullptr}, {"ready", "uuu", nullptr}, {"failed", "", nullptr}};
const wl_interface frame_interface = {"zwlr_screencopy_frame_v1", 1, 2, frame_requests, 4, frame_events};
constexpr uint32_t capture_output = 0, copy = 0, destroy = 1;

[[noreturn]] void fail(const char* why)
{
    fprintf(stderr, "wayland-poll: %s\n", why);
    exit(2);
}

// The first output's pixels, copied by the compositor into a buffer that both map.
class screen_reader {
public:
    explicit screen_reader(wl_display* connection) : display(connection)
    {
        wl_registry* registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registry_listener, this);
        if (wl_display_roundtrip(display) < 0 || !shm || !output || !manager)
            fail("the compositor lacks wl_shm, an output or wlr-screencopy");
    }

    // Whether the output, at the next frame that the compositor draws, shows the picture.
    bool shows(const std::map<uint32_t, size_t>& picture)
    {
        auto* frame = static_cast<wl_proxy*>(wl_proxy_marshal_flags(reinterpret_cast<wl_proxy*>(manager),
                                                                    capture_output, &frame_interface, 1, 0, nullptr,
                                                                    0, output));
        wl_proxy_add_listener(frame, reinterpret_cast<void (**)(void)>(&frame_listener), this);
        state = copying;
        while (state == copying)
            if (wl_display_dispatch(display) < 0) fail("the compositor went away");
        wl_proxy_marshal_flags(frame, destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        if (state == failed) fail("the compositor could not copy its output");
        return ::shows(picture, pixels, width, height, stride);
    }

private:
    static void global_announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* reader = static_cast<screen_reader*>(data);
        if (strcmp(interface, wl_shm_interface.name) == 0)
            reader->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (strcmp(interface, wl_output_interface.name) == 0 && !reader->output)
            reader->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        else if (strcmp(interface, manager_interface.name) == 0)
            reader->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
    }
    static void global_removed(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registry_listener = {global_announced, global_removed};

    // The buffer that the compositor asks for: made at the first frame, kept for the others.
    static void buffer_asked(void* data, wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                             uint32_t stride)
    {
        auto* reader = static_cast<screen_reader*>(data);
        if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888)
            fail("the compositor's output is not in 32-bit XRGB");
        if (!reader->buffer) reader->make_buffer(format, static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(stride));
        wl_proxy_marshal_flags(frame, copy, nullptr, 1, 0, reader->buffer);
    }
    static void flags_given(void*, wl_proxy*, uint32_t) {}
    static void ready(void* data, wl_proxy*, uint32_t, uint32_t, uint32_t)
    {
        static_cast<screen_reader*>(data)->state = copied;
    }
    static void copy_failed(void* data, wl_proxy*) { static_cast<screen_reader*>(data)->state = failed; }
    struct frame_events_listener {
        void (*buffer)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
        void (*flags)(void*, wl_proxy*, uint32_t);
        void (*ready)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t);
        void (*failed)(void*, wl_proxy*);
    };
    static inline frame_events_listener frame_listener = {buffer_asked, flags_given, ready, copy_failed};

    void make_buffer(uint32_t format, int buffer_width, int buffer_height, int buffer_stride)
    {
        width = buffer_width;
        height = buffer_height;
        stride = static_cast<size_t>(buffer_stride);
        const size_t size = stride * static_cast<size_t>(height);
        const int fd = memfd_create("wayland-poll", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) fail("cannot make a buffer");
        pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) fail("cannot map a buffer");
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, buffer_stride, format);
        wl_shm_pool_destroy(pool);
        close(fd);
    }

    wl_display* display;
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    wl_proxy* manager = nullptr;
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    int width = 0, height = 0;
    size_t stride = 0;
    enum { copying, copied, failed } state = copied;
};

} // namespace

int main(int argc, char** argv)
{
    const auto picture = picture_of_words("wayland-poll", argc, argv);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) fail("cannot connect to the compositor");
    screen_reader screen(display);
    if (screen.shows(picture)) fail("the picture is on the screen before the command starts");
    return time_to_picture("wayland-poll", argv + 2, [&] { return screen.shows(picture); });
}
