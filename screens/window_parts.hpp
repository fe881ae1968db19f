// What the ways of showing the window share: the title, the 4:3 area, the pace of the
// drawing, and the end when the display goes away. paced_window.hpp holds how both follow the
// run; screen_rgb.hpp and scaler.hpp how both draw the screen.
#pragma once

#include <stdint.h>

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
// escaped, and with ascii_only every byte above 127 too. A long name is cut, on a character's
// boundary, so that the title stays within title_bytes: a Wayland message holds 4,096 bytes
// at most, and a title bar shows far fewer.
inline constexpr size_t title_bytes = 256;
std::string window_title(const std::string& name, bool ascii_only);

// Where the 4:3 screen lies in a window of width x height: as large as fits, in the middle.
struct window_area {
    int x, y, width, height;
};
window_area letterboxed(int width, int height);

// The time in milliseconds, for the pace of the drawing.
uint64_t milliseconds_now();

// Ends vgaview with "vgaview: " and line, and return code 1: the window's last line when its
// display goes away (the X server ends, the compositor stops, another program destroys the
// window) or it cannot be drawn. Xlib's own handler returns 1 too: the viewer did not end by
// itself.
[[noreturn]] void window_ended(const std::string& line);
