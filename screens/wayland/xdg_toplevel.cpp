// The toplevel by xdg-shell, with the frame asked of the compositor through xdg-decoration
// where it offers one.
#include "screens/wayland/wayland_window.hpp"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

class xdg_window final : public wayland_toplevel {
public:
    xdg_window(const shell_globals& globals, wl_surface* surface, const std::string& title, toplevel_events& events);
    ~xdg_window() override;
    xdg_window(const xdg_window&) = delete;
    xdg_window& operator=(const xdg_window&) = delete;

    void map() override { wl_surface_commit(surface); }
    bool dispatch(int timeout_ms) override { return dispatch_within(display, timeout_ms); }

private:
    static void pinged(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static void surface_configured(void* data, xdg_surface* shell_surface, uint32_t serial);
    static void toplevel_configured(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*);
    static void closed(void* data, xdg_toplevel*) { static_cast<xdg_window*>(data)->events.close_asked(); }
    static void decoration_configured(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}

    static constexpr xdg_wm_base_listener base_listener = {pinged};
    static constexpr xdg_surface_listener surface_listener = {surface_configured};
    // The bounds and the capabilities are sent to a toplevel of versions 4 and 5 only.
    static constexpr xdg_toplevel_listener toplevel_listener = {toplevel_configured, closed, nullptr, nullptr};
    static constexpr zxdg_toplevel_decoration_v1_listener decoration_listener = {decoration_configured};

    wl_display* display;
    wl_surface* surface;
    toplevel_events& events;
    xdg_wm_base* base;
    zxdg_decoration_manager_v1* decorations;
    xdg_surface* shell_surface;
    xdg_toplevel* toplevel;
    zxdg_toplevel_decoration_v1* decoration;
    // The size of the last toplevel configure, which the surface configure after it settles.
    int width = 0, height = 0;
};

xdg_window::xdg_window(const shell_globals& globals, wl_surface* window_surface, const std::string& title,
                       toplevel_events& listener)
    : display(globals.display), surface(window_surface), events(listener),
      base(static_cast<xdg_wm_base*>(
          wl_registry_bind(globals.registry, globals.wm_base_name, &xdg_wm_base_interface, 1))),
      decorations(globals.decoration_manager_name == 0
                      ? nullptr
                      : static_cast<zxdg_decoration_manager_v1*>(wl_registry_bind(
                            globals.registry, globals.decoration_manager_name, &zxdg_decoration_manager_v1_interface, 1))),
      shell_surface(xdg_wm_base_get_xdg_surface(base, surface)), toplevel(xdg_surface_get_toplevel(shell_surface)),
      decoration(decorations ? zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, toplevel) : nullptr)
{
    xdg_wm_base_add_listener(base, &base_listener, this);
    xdg_surface_add_listener(shell_surface, &surface_listener, this);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, this);
    if (decoration) {
        zxdg_toplevel_decoration_v1_add_listener(decoration, &decoration_listener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, "vgaview");
}

xdg_window::~xdg_window()
{
    if (decoration) zxdg_toplevel_decoration_v1_destroy(decoration);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shell_surface);
    if (decorations) zxdg_decoration_manager_v1_destroy(decorations);
    xdg_wm_base_destroy(base);
}

void xdg_window::toplevel_configured(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*)
{
    auto* window = static_cast<xdg_window*>(data);
    window->width = width;
    window->height = height;
}

void xdg_window::surface_configured(void* data, xdg_surface* shell_surface, uint32_t serial)
{
    auto* window = static_cast<xdg_window*>(data);
    xdg_surface_ack_configure(shell_surface, serial);
    window->events.configured(window->width, window->height);
}

} // namespace

std::unique_ptr<wayland_toplevel> xdg_toplevel_with_frame(const shell_globals& globals, wl_surface* surface,
                                                          const std::string& title, toplevel_events& events)
{
    return std::make_unique<xdg_window>(globals, surface, title, events);
}
