#include "programs/window_screen.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "programs/dac_colour.hpp"

namespace {

// A VGA monitor shows the 200 rows over the height that 240 would take at square pixels.
constexpr int shown_width = frame_width;
constexpr int shown_height = frame_height * 6 / 5;
// The window opens at twice that size, the shape of a 640 x 480 screen.
constexpr int window_scale = 2;
// The screen is drawn at most once a frame of a 60 Hz display while the run writes it.
constexpr uint64_t draw_interval_ms = 16;

bool names_display(const char* variable)
{
    const char* value = getenv(variable);
    return value != nullptr && *value != 0;
}

// SDL's drivers for the desktop displays that the environment names, X11 first as SDL
// prefers it. SDL tries no other then, so a machine without a display stays quiet.
std::string named_display_drivers()
{
    std::string drivers = names_display("DISPLAY") ? "x11" : "";
    if (names_display("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

} // namespace

std::unique_ptr<window_screen> window_screen::on_display(std::string title)
{
    const std::string drivers = named_display_drivers();
    if (drivers.empty()) return nullptr;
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
    return std::unique_ptr<window_screen>(new window_screen(std::move(title)));
}

window_screen::~window_screen()
{
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
}

void window_screen::mode_set(uint8_t mode)
{
    if (mode != mode_13h) return;
    if (!window) open();
    draw_soon();
}

void window_screen::dac_set(uint8_t, uint16_t, const uint8_t*)
{
    draw_soon();
}

void window_screen::frame_written(uint16_t, uint16_t)
{
    draw_soon();
}

void window_screen::open()
{
    const std::string caption = title.empty() ? "vgaview" : title + " - vgaview";
    window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              shown_width * window_scale, shown_height * window_scale, SDL_WINDOW_RESIZABLE);
    // Nearest neighbour: every VGA pixel stays a sharp block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    frame_width, frame_height);
    // The whole 4:3 screen scaled to fit, black bars at the sides or above and below.
    if (texture && SDL_RenderSetLogicalSize(renderer, shown_width, shown_height) == 0) {
        pixels.resize(frame_size);
        return;
    }
    fprintf(stderr, "vgaview: cannot open a window: %s\n", SDL_GetError());
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    texture = nullptr;
    renderer = nullptr;
}

void window_screen::draw_soon()
{
    if (SDL_GetTicks64() - drawn_at >= draw_interval_ms) draw();
}

void window_screen::draw()
{
    if (!renderer) return;
    for (uint32_t i = 0; i < frame_size; ++i) {
        const uint8_t* colour = hosted_vga.dac + hosted_vga.frame[i] * 3;
        pixels[i] = uint32_t{dac_component_8bit(colour[0])} << 16 | uint32_t{dac_component_8bit(colour[1])} << 8 |
                    dac_component_8bit(colour[2]);
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), frame_width * sizeof pixels[0]);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    const SDL_Rect shown = {0, 0, shown_width, shown_height};
    SDL_RenderCopy(renderer, texture, nullptr, &shown);
    SDL_RenderPresent(renderer);
    // Keeps the window answering its desktop while the run goes on.
    SDL_PumpEvents();
    drawn_at = SDL_GetTicks64();
}

void window_screen::wait_for_key()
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
