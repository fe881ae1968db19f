// The screens as the tests read them back: vgaview-snap's PNG, the palette that a mode 13h
// set loads, and the DAC's 6-bit values as the 8 bits of a PNG or a window.
#pragma once

#include <spng.h>

#include <chrono>
#include <string>

#include "common/dac_colour.hpp"
#include "tests/support/program_runs.hpp"

// A 6-bit DAC value as 8 bits, as the programs show it: the top bits repeat in the low ones,
// so 63 becomes 255.
inline constexpr auto& png_level = dac_component_8bit;

// Each of the DAC's values as 8 bits.
bytes png_palette(const bytes& dac);

// The DAC after a mode 13h set, 256 x red, green, blue of 6 bits, as read off a VGA BIOS.
bytes default_dac();

// A PNG that vgaview-snap wrote: its header, the pixels as register numbers and the PLTE as
// red, green, blue; or, where it did not decode, why.
struct png_screen {
    std::string error;  // empty: decoded
    spng_ihdr ihdr = {};
    bytes frame, palette;
    bool decoded() const { return error.empty(); }
};

png_screen read_png(const std::string& path);

// The screen that the viewer leaves for file, as vgaview-snap (the program at snap) writes it
// to png, which is taken away once read. A run of vgaview-snap that fails fails the test.
png_screen snapped_screen(const std::string& snap, const std::string& file, const std::string& png,
                          std::chrono::milliseconds timeout);

// netpbm's ilbmtoppm reading of the IFF file: its 320 x 200 pixels of 8-bit red, green and
// blue, row after row. A run that fails, or another header or size than a screen's, fails the
// test, and gives nothing.
std::string ilbmtoppm_pixels(const std::string& file, std::chrono::milliseconds timeout);
