// A VGA held in memory, behind the video BIOS services of video/video.hpp: the hosted and the
// web platforms both show the viewer's screen on it. Only mode 13h has a frame and a palette
// here; a set of another mode records its number. Each service call is told to the platform's
// service_watcher after it has taken effect.
#pragma once

#include <stdint.h>

#include "video/video.hpp"

inline constexpr uint8_t text_mode_03h = 0x03;
inline constexpr uint32_t vga_window_size = 0x10000;

// The page reads and writes this layout as bytes (web/machine.js): the mode, default palette
// loading (1 when on), the DAC, the frame window.
struct vga_state {
    uint8_t mode = text_mode_03h;
    bool default_palette_loading = true;
    uint8_t dac[dac_table_size] = {};
    uint8_t frame[vga_window_size] = {};
};

// The VGA as the services left it; a fresh one is a machine just switched on.
extern vga_state memory_vga;
