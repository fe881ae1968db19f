// The screen through the DAC as 8-bit RGB: the one conversion that every screen showing
// colours draws from (the windows, the terminal, the thumbnailer).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "vga/vga.hpp"

inline constexpr int rgb_bytes = 3;

// The colour of each DAC register as 0x00RRGGBB.
void dac_colours(const vga_state& vga, uint32_t (&colours)[dac_registers]);

// The 320 x 200 frame through the DAC: red, green and blue bytes a pixel, row after row.
std::vector<uint8_t> frame_rgb(const vga_state& vga);
