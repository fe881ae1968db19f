// What the ways of showing the window share: the title, the 4:3 area, the pace of the
// drawing, the screen's colours, and the end when the display goes away. paced_window.hpp
// holds how both follow the run.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "screens/window.hpp"

// A VGA monitor shows the 200 rows over the height that 240 would take at square pixels.
inline constexpr int shown_width = frame_width;
inline constexpr int shown_height = frame_height * 6 / 5;
// The window opens at twice that size, the shape of a 640 x 480 screen.
inline constexpr int window_scale = 2;
// The screen is drawn at most once a frame of a 60 Hz display while the run writes it.
inline constexpr uint64_t draw_interval_ms = 16;

// The window's title for the picture called name, every control character and stray byte
// escaped, and with ascii_only every byte above 127 too.
std::string window_title(const std::string& name, bool ascii_only);

// Where the 4:3 screen lies in a window of width x height: as large as fits, in the middle.
struct window_area {
    int x, y, width, height;
};
window_area letterboxed(int width, int height);

// The colour of each DAC register as 0x00RRGGBB.
void dac_colours(const vga_state& vga, uint32_t (&colours)[dac_registers]);

// The time in milliseconds, for the pace of the drawing.
uint64_t milliseconds_now();

// Has the X server's going away (xkill, the server ended) or the window's destruction by
// another client end vgaview with one line and return code 1, as Xlib's own handler returns
// 1, since the viewer did not end by itself.
void end_when_the_display_goes_away();
[[noreturn]] void display_went_away(const char* reason);

// The window drawn with Xlib, where DISPLAY names a display whose screen is true colour or
// 8-bit PseudoColor; none otherwise.
std::unique_ptr<window_screen> xlib_window(const std::string& name);
