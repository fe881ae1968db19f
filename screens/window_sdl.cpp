// The window drawn with SDL: on Wayland, on an X display whose screen does not take 24-bit
// colour as the Xlib window draws it, and wherever SDL_VIDEODRIVER names SDL's driver.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "screens/paced_window.hpp"

namespace {

bool names_display(const char* variable)
{
    const char* value = getenv(variable);
    return value != nullptr && *value != 0;
}

// Whether a Wayland display is named that libwayland can reach: a relative socket name lies
// in XDG_RUNTIME_DIR, and without that folder libwayland prints a complaint of its own.
bool names_wayland_display()
{
    if (!names_display("WAYLAND_DISPLAY")) return false;
    const char* runtime_folder = getenv("XDG_RUNTIME_DIR");
    return getenv("WAYLAND_DISPLAY")[0] == '/' || (runtime_folder != nullptr && runtime_folder[0] == '/');
}

// SDL's drivers for the desktop displays that the environment names, X11 first as SDL
// prefers it. SDL tries no other then, so a machine without a display stays quiet.
std::string named_display_drivers()
{
    std::string drivers = names_display("DISPLAY") ? "x11" : "";
    if (names_wayland_display()) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

// Whether the user's session bus is where libdbus looks for it first, in XDG_RUNTIME_DIR.
bool has_user_bus()
{
    const char* runtime_folder = getenv("XDG_RUNTIME_DIR");
    return runtime_folder != nullptr && access((std::string(runtime_folder) + "/bus").c_str(), F_OK) == 0;
}

void prepare_video()
{
    end_when_the_display_goes_away();
    // Ctrl-C and SIGTERM end vgaview as they end any program (the shell sees 130 and 143),
    // rather than turning into the window's close, which returns 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own framebuffer (X shared memory) rather than one kept by an OpenGL
    // renderer: starting OpenGL takes a tenth of a second and gigabytes of address space.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A still picture lets the screensaver come, and spares asking D-Bus to hold it off.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A window on the desktop needs no list of the monitors and their modes: SDL's questions
    // to XRandR, XVidMode and Xinerama are a dozen round trips to the X server as it starts.
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_XVIDMODE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_XINERAMA, "0");
    // The viewer reads no text: an empty compose table spares Xlib and xkbcommon reading the
    // locale's one, thousands of lines, as the display opens.
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    // SDL connects to the session bus as it starts. Where there is none, libdbus would start
    // one (dbus-launch) for the viewer; an address that names no bus spares that.
    if (!names_display("DBUS_SESSION_BUS_ADDRESS") && !has_user_bus())
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// Old window managers and pagers read WM_NAME as Latin-1, where SDL writes the UTF-8 title
// too: WM_NAME gets the title in ASCII, every other byte escaped. _NET_WM_NAME keeps UTF-8.
void set_ascii_title(SDL_Window* window, const std::string& title)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XChangeProperty(info.info.x11.display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

class sdl_screen final : public paced_window {
public:
    explicit sdl_screen(std::string picture_name) : name(std::move(picture_name)) {}
    ~sdl_screen() override;
    sdl_screen(const sdl_screen&) = delete;
    sdl_screen& operator=(const sdl_screen&) = delete;

    bool showing() const override { return frame != nullptr; }
    void wait_for_key() override;

private:
    void open() override;
    bool open_renderer();
    void close_renderer();
    void draw() override;
    void draw_on_surface();
    void draw_with_renderer();

    std::string name;
    SDL_Window* window = nullptr;
    // The frame through the DAC, 320 x 200.
    SDL_Surface* frame = nullptr;
    // Where the window has no surface of its own to draw on: a renderer and its texture.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

} // namespace

std::unique_ptr<window_screen> sdl_window(const std::string& name)
{
    const std::string drivers = named_display_drivers();
    if (drivers.empty()) return nullptr;
    prepare_video();
    // A driver named in SDL_VIDEODRIVER takes precedence over this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Only a desktop's display: SDL's dummy and offscreen drivers show nothing, and its
    // console drivers would take over the whole screen.
    if (driver == nullptr || (strcmp(driver, "x11") != 0 && strcmp(driver, "wayland") != 0)) {
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<sdl_screen>(name);
}

sdl_screen::~sdl_screen()
{
    close_renderer();
    if (frame) SDL_FreeSurface(frame);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
}

void sdl_screen::open()
{
    if (window) return;
    // Control characters and stray bytes of the name never reach the title as they are.
    window = SDL_CreateWindow(window_title(name, false).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              shown_width * window_scale, shown_height * window_scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) {
        fprintf(stderr, "vgaview: cannot open a window: %s\n", SDL_GetError());
        return;
    }
    set_ascii_title(window, window_title(name, true));
    frame = SDL_CreateRGBSurfaceWithFormat(0, frame_width, frame_height, 32, SDL_PIXELFORMAT_XRGB8888);
    // The window's framebuffer is made while it is hidden, so that the desktop showing the
    // window and the viewer drawing it follow one another closely. Where SDL has no
    // framebuffer of the window's own (Wayland), a renderer draws it.
    if (frame && (SDL_GetWindowSurface(window) != nullptr || open_renderer())) {
        SDL_ShowWindow(window);
        drawn();
        return;
    }
    fprintf(stderr, "vgaview: cannot open a window: %s\n", SDL_GetError());
    if (frame) SDL_FreeSurface(frame);
    frame = nullptr;
}

bool sdl_screen::open_renderer()
{
    // Nearest neighbour: every VGA pixel stays a sharp block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width,
                                    frame_height);
    // The whole 4:3 screen scaled to fit, black bars at the sides or above and below.
    if (texture && SDL_RenderSetLogicalSize(renderer, shown_width, shown_height) == 0) return true;
    const std::string reason = SDL_GetError();
    close_renderer();
    SDL_SetError("%s", reason.c_str());
    return false;
}

void sdl_screen::close_renderer()
{
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    texture = nullptr;
    renderer = nullptr;
}

void sdl_screen::draw()
{
    if (!frame) return;
    uint32_t colours[dac_registers];
    dac_colours(memory_vga, colours);
    auto* pixels = static_cast<uint32_t*>(frame->pixels);
    for (uint32_t i = 0; i < frame_size; ++i) pixels[i] = colours[memory_vga.frame[i]];
    if (renderer)
        draw_with_renderer();
    else
        draw_on_surface();
    // Keeps the window answering its desktop while the run goes on.
    SDL_PumpEvents();
    drawn();
}

void sdl_screen::draw_on_surface()
{
    // After a resize, a surface of the new size.
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (!screen) return;
    // The whole 4:3 screen scaled to fit, black bars at the sides or above and below.
    const window_area area = letterboxed(screen->w, screen->h);
    SDL_Rect shown = {area.x, area.y, area.width, area.height};
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    // SDL's scaled blit takes the nearest pixel: every VGA pixel stays a sharp block.
    SDL_BlitScaled(frame, nullptr, screen, &shown);
    SDL_UpdateWindowSurface(window);
}

void sdl_screen::draw_with_renderer()
{
    SDL_UpdateTexture(texture, nullptr, frame->pixels, frame->pitch);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    const SDL_Rect shown = {0, 0, shown_width, shown_height};
    SDL_RenderCopy(renderer, texture, nullptr, &shown);
    SDL_RenderPresent(renderer);
}

void sdl_screen::wait_for_key()
{
    draw();
    for (SDL_Event event; SDL_WaitEvent(&event);) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_QUIT) return;
        if (event.type != SDL_WINDOWEVENT) continue;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
        // A resized or uncovered window is drawn again.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED)
            draw();
    }
}
