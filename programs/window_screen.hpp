#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/hosted/hosted.hpp"

// The VGA monitor as a window, watching the run: it opens when the viewer sets mode 13h and
// shows the frame through the DAC as the run writes them, 320 x 200 pixels at the 4:3 shape
// of a VGA monitor, scaled sharp to fit the window.
class window_screen final : public hosted_observer {
public:
    // A screen for the picture called name when SDL's video starts on an X11 or Wayland
    // display; none otherwise.
    static std::unique_ptr<window_screen> on_display(std::string name);
    ~window_screen();
    window_screen(const window_screen&) = delete;
    window_screen& operator=(const window_screen&) = delete;

    void mode_set(uint8_t mode) override;
    void dac_set(uint8_t first, uint16_t count, const uint8_t* table) override;
    void frame_written(uint16_t offset, uint16_t count) override;

    // Whether the window is open.
    bool showing() const { return frame != nullptr; }
    // Draws the screen as the run left it, then waits for a key or the window's close.
    void wait_for_key();

private:
    explicit window_screen(std::string picture_name) : name(std::move(picture_name)) {}
    void open();
    bool open_renderer();
    void close_renderer();
    // Draws now, unless the last drawing is too recent: wait_for_key draws the end.
    void draw_soon();
    void draw();
    void draw_on_surface();
    void draw_with_renderer();

    std::string name;
    SDL_Window* window = nullptr;
    // The frame through the DAC, 320 x 200.
    SDL_Surface* frame = nullptr;
    // Where the window has no surface of its own to draw on: a renderer and its texture.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint64_t drawn_at = 0;
};
