#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "vga/vga.hpp"

// The mode 13h screen as an 8-bit palette PNG: the frame's 320 x 200 register numbers as the
// pixels, the 256 DAC registers as the palette. False, with the reason, when it cannot be
// encoded.
bool encode_png_screen(const vga_state& vga, std::vector<uint8_t>& png, std::string& error);
