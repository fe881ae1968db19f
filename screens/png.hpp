#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "vga/vga.hpp"

// The mode 13h screen as an 8-bit palette PNG: the frame's 320 x 200 register numbers as the
// pixels, the 256 DAC registers as the palette. False, with the reason, when it cannot be
// encoded.
bool encode_png_screen(const vga_state& vga, std::vector<uint8_t>& png, std::string& error);

// The bytes at the start of a PNG that tell one of these screens: the signature and an IHDR
// of 320 x 200 pixels of 8 bits from a palette.
inline constexpr size_t png_screen_header_size = 8 + 8 + 10;
bool is_png_screen(const uint8_t* header);
