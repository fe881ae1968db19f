// The colours of the screen: the picture's own palette where the DAC shows it exactly, or 256
// colours chosen for it by libimagequant.
#pragma once

#include <optional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "make/images.hpp"

// A 320 x 200 picture of palette colours, each of which the DAC shows exactly, as its own
// register numbers and palette; nothing for any other picture.
std::optional<indexed_screen> kept_palette(const AVFrame& picture);

// A screen of at most 256 distinct colours, each pixel given the DAC colour of its own (the
// top 6 bits of each component, as the viewer makes them of a colour map), without
// dithering; colours that the DAC shows alike become one register, and their number is in
// merged. Nothing for a screen of more colours.
std::optional<indexed_screen> exact_colours(const rgba_screen& screen, int& merged);

// The screen in 256 colours chosen in the DAC's 6 bits, dithered or not. keep_black puts pure
// black among the colours, for the bars. False, with why, when libimagequant fails.
bool quantise(const rgba_screen& screen, bool dither, bool keep_black, indexed_screen& result, std::string& error);

// A version of the screen in result's colours without dithering, added to its versions: the
// rows that the dithered one packs too large can be taken from it.
void add_undithered(const rgba_screen& screen, indexed_screen& result);
