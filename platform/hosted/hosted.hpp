// The hosted machine behind the services: a VGA held in memory and the viewer's run as a
// process step. The hosted programs read the screen from here after the run.
#pragma once

#include <stdint.h>

#include "video/video.hpp"

inline constexpr uint8_t text_mode_03h = 0x03;
inline constexpr uint32_t vga_window_size = 0x10000;

struct hosted_vga_state {
    uint8_t mode = text_mode_03h;
    bool default_palette_loading = true;
    uint8_t dac[dac_table_size] = {};
    uint8_t frame[vga_window_size] = {};
};

extern hosted_vga_state hosted_vga;

// Runs the viewer as MS-DOS would run it with the command line "VGAVIEW word ...": forms the
// command tail from the words, calls viewer_main and returns the code that it terminated with.
int run_viewer(int word_count, const char* const* words);
