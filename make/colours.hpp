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

// The screen in 256 colours chosen in the DAC's 6 bits: dithered and undithered, or only
// undithered without dither. keep_black puts pure black among the colours, for the bars.
// False, with why, when libimagequant fails.
bool quantise(const rgba_screen& screen, bool dither, bool keep_black, indexed_screen& result, std::string& error);
