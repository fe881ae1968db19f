#include "screens/window.hpp"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "common/escaped.hpp"
#include "screens/screen_modules.hpp"

namespace {

const char* named(const char* variable)
{
    const char* value = getenv(variable);
    return value != nullptr && *value != 0 ? value : nullptr;
}

// Why the Wayland display that WAYLAND_DISPLAY names cannot be reached, found before libwayland
// is loaded: a relative socket name lies in XDG_RUNTIME_DIR, without which libwayland prints a
// complaint of its own, as it does for a path too long for a socket's address. Empty where it
// may be reached, and so where libwayland is to try.
std::string why_unreachable(const std::string& display)
{
    const char* runtime_folder = getenv("XDG_RUNTIME_DIR");
    if (display[0] != '/' && (runtime_folder == nullptr || runtime_folder[0] != '/'))
        return "XDG_RUNTIME_DIR names no folder for it";
    const std::string path = display[0] == '/' ? display : std::string(runtime_folder) + "/" + display;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return "its path is longer than a socket's address holds";
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return strerror(errno);
    if (!S_ISSOCK(status.st_mode)) return "it is not a socket";
    return "";
}

} // namespace

std::unique_ptr<window_screen> window_screen::on_display(const vga_state& vga, const std::string& name,
                                                         std::string& why)
{
    // The module of a display is loaded only where the environment names one. Each display
    // named that gives no window is named in why, with its reason.
    std::string failures;
    const auto failed = [&failures](const char* kind, const char* display, const std::string& reason) {
        failures += (failures.empty() ? "" : "; ") + std::string(kind) + " \"" + escaped(display) + "\": " + reason;
    };
    if (const char* wayland = named("WAYLAND_DISPLAY")) {
        std::string reason = why_unreachable(wayland);
        if (reason.empty())
            if (std::unique_ptr<window_screen> window = window_of_module("vgaview-wayland.so", vga, name, reason))
                return window;
        // An empty reason has been said already, in a line of its own.
        if (!reason.empty()) failed("the Wayland display", wayland, reason);
    }
    if (const char* x = named("DISPLAY")) {
        std::string reason;
        if (std::unique_ptr<window_screen> window = window_of_module("vgaview-xlib.so", vga, name, reason))
            return window;
        failed("the X display", x, reason);
    }
    why = "no display for a window" + (failures.empty() ? "" : " (" + failures + ")");
    return nullptr;
}
