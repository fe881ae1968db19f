#pragma once

#include <string>

#include "platform/hosted/hosted.hpp"

// Writes the mode 13h screen as an 8-bit palette PNG: the frame's 320 x 200 register numbers
// as the pixels, the 256 DAC registers as the palette. On failure, the reason.
bool write_png_screen(const hosted_vga_state& vga, const char* path, std::string& error);
