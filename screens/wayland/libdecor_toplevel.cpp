// The toplevel with libdecor's frame: its title bar moves, resizes and closes the window on a
// compositor that draws no frame of its own. libdecor makes the xdg-shell toplevel itself, and
// its frame's parts take effect with the window surface's next commit, so every configure is
// answered with one.
#include <dlfcn.h>
#include <fcntl.h>
#include <libdecor.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "screens/window_parts.hpp"
#include "screens/wayland/wayland_window.hpp"

namespace {

// libdecor's context. As it starts, libdecor writes notes of its own on its plugins to standard
// error ("No plugins found, falling back on no decorations"), which vgaview's standard error
// would hold among its own lines: they go to /dev/null meanwhile.
libdecor* quietly_started(wl_display* display, libdecor_interface* listener)
{
    const int error_output = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    libdecor* context = libdecor_new(display, listener);
    if (error_output >= 0) dup2(error_output, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
    if (error_output >= 0) close(error_output);
    return context;
}

// fontconfig's configuration and caches, read on a thread of their own while libdecor loads its
// plugin and makes the frame. The cairo plugin draws the title with pango, and fontconfig reads
// them only as the title is first drawn: some 10 ms of the answer to the first configure, which
// the picture waits behind. Read ahead, they are there when pango asks. fontconfig is loaded
// first, here, as the plugin would load it: a load on the thread would wait for the plugin's,
// which holds the dynamic loader's lock throughout. Where fontconfig is missing, nothing is read.
class fonts_read_ahead {
public:
    fonts_read_ahead()
        : library(dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL)),
          initialise(library ? reinterpret_cast<int (*)()>(dlsym(library, "FcInit")) : nullptr)
    {
        // Where no thread can be started, pango reads them itself, as the title is drawn.
        try {
            if (initialise) reader = std::thread(initialise);
        } catch (const std::system_error&) {
        }
    }
    ~fonts_read_ahead()
    {
        if (reader.joinable()) reader.join();
        if (library) dlclose(library);
    }
    fonts_read_ahead(const fonts_read_ahead&) = delete;
    fonts_read_ahead& operator=(const fonts_read_ahead&) = delete;

    // Returns once they are read, where the frame draws its title with pango: without libdecor's
    // plugin there is no title, and nothing to wait for.
    void wait_where_drawn()
    {
        static const bool drawn = dlopen("libpango-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
        if (drawn && reader.joinable()) reader.join();
    }

private:
    void* library;
    int (*initialise)();
    std::thread reader;
};

class libdecor_window final : public wayland_toplevel {
public:
    libdecor_window(wl_display* display, wl_surface* surface, const std::string& title, toplevel_events& events);
    ~libdecor_window() override;
    libdecor_window(const libdecor_window&) = delete;
    libdecor_window& operator=(const libdecor_window&) = delete;

    void map() override;
    bool dispatch(int timeout_ms) override
    {
        made();
        return libdecor_dispatch(context, timeout_ms) >= 0;
    }

private:
    // Returns once the frame is made and mapped.
    void made()
    {
        if (maker.joinable()) maker.join();
    }
    // libdecor's own errors: the compositor lacks what it needs, or refused the frame.
    static void failed(libdecor*, libdecor_error, const char* message)
    {
        window_ended(std::string("the display went away: ") + message);
    }
    static void configured(libdecor_frame* frame, libdecor_configuration* configuration, void* data);
    static void closed(libdecor_frame*, void* data) { static_cast<libdecor_window*>(data)->events.close_asked(); }
    // The frame asks for the window surface's commit when its own parts change.
    static void commit_asked(libdecor_frame*, void* data)
    {
        wl_surface_commit(static_cast<libdecor_window*>(data)->surface);
    }
    static void popup_dismissed(libdecor_frame*, const char*, void*) {}

    // libdecor keeps pointers to its listeners; their reserved members stay null.
    static inline libdecor_interface context_listener = [] {
        libdecor_interface listener{};
        listener.error = failed;
        return listener;
    }();
    static inline libdecor_frame_interface frame_listener = [] {
        libdecor_frame_interface listener{};
        listener.configure = configured;
        listener.close = closed;
        listener.commit = commit_asked;
        listener.dismiss_popup = popup_dismissed;
        return listener;
    }();

    wl_surface* surface;
    std::string title;
    toplevel_events& events;
    // Started before libdecor, so that both go on at once.
    fonts_read_ahead fonts;
    libdecor* context;
    libdecor_frame* frame = nullptr;
    std::thread maker;
    int width = shown_width * window_scale, height = shown_height * window_scale;
};

libdecor_window::libdecor_window(wl_display* display, wl_surface* window_surface, const std::string& window_title,
                                 toplevel_events& listener)
    : surface(window_surface), title(window_title), events(listener),
      context(quietly_started(display, &context_listener))
{
}

// The frame is made and mapped on a thread of its own: the cairo plugin blurs the frame's
// shadow as it makes it, some 12 ms, while the run goes on and the picture is first drawn.
// libdecor's own set-up (0.1 and 0.2) waits for the connection's events, so until its first
// dispatch, which waits for the thread, it only sends requests, as the window may meanwhile
// too; nothing else touches libdecor, and no events are read. Where no thread can be started,
// it is all done here.
void libdecor_window::map()
{
    const auto make_and_map = [this] {
        frame = libdecor_decorate(context, surface, &frame_listener, this);
        libdecor_frame_set_title(frame, title.c_str());
        libdecor_frame_set_app_id(frame, "vgaview");
        libdecor_frame_map(frame);
    };
    try {
        maker = std::thread(make_and_map);
    } catch (const std::system_error&) {
        make_and_map();
    }
}

libdecor_window::~libdecor_window()
{
    made();
    if (frame) libdecor_frame_unref(frame);
    libdecor_unref(context);
}

void libdecor_window::configured(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    auto* window = static_cast<libdecor_window*>(data);
    // No size: the compositor leaves it to the window, which keeps its own.
    int width = 0, height = 0;
    if (libdecor_configuration_get_content_size(configuration, frame, &width, &height) && width > 0 && height > 0) {
        window->width = std::min(width, longest_buffer_side);
        window->height = std::min(height, longest_buffer_side);
    }
    window->fonts.wait_where_drawn();
    libdecor_state* state = libdecor_state_new(window->width, window->height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    window->events.configured(window->width, window->height);
}

} // namespace

std::unique_ptr<wayland_toplevel> libdecor_toplevel(wl_display* display, wl_surface* surface,
                                                    const std::string& title, toplevel_events& events)
{
    return std::make_unique<libdecor_window>(display, surface, title, events);
}
