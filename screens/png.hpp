// PNG files of the screen: the mode 13h screen as it is, an 8-bit palette PNG, for
// vgaview-snap; and any picture of red, green and blue, for the thumbnailer.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "vga/vga.hpp"

// The mode 13h screen as an 8-bit palette PNG: the frame's 320 x 200 register numbers as the
// pixels, the 256 DAC registers as the palette, and a pHYs chunk of 6 : 5 pixels per unit (the
// unit unknown), so that programs that honour it show each pixel 5 wide and 6 tall, the
// screen at the 4:3 shape of a VGA monitor. False, with the reason, when it cannot be encoded.
bool encode_png_screen(const vga_state& vga, std::vector<uint8_t>& png, std::string& error);

// An RGB PNG of width x height pixels of 8-bit red, green and blue, from rgb: rows from the
// top, 3 bytes a pixel, no padding. False, with the reason, when it cannot be encoded.
bool encode_png_rgb(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                    std::string& error);

// The bytes at the start of a PNG that tell one of these screens: the signature and an IHDR
// of 320 x 200 pixels of 8 bits from a palette.
inline constexpr size_t png_screen_header_size = 8 + 8 + 10;
bool is_png_screen(const uint8_t* header);

// The bytes at the start of any PNG: its signature.
inline constexpr size_t png_signature_size = 8;
bool is_png(const uint8_t* header);
