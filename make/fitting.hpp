// Fitting a picture of any size and shape to the 320 x 200 screen, which a VGA shows at 4:3,
// so that each of its pixels is 5 wide to 6 high.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "make/images.hpp"
#include "make/options.hpp"

// The part of the picture that is shown, and where on the screen it goes, in pixels.
struct fit_geometry {
    int crop_left, crop_top, crop_width, crop_height;
    int left, top, width, height;
};

// How a picture of width x height pixels, each pixel_aspect wide to 1 high (0/1 when not
// known: square), is fitted in the given way. A picture of 320 x 200 is taken as it is.
fit_geometry fit_picture(int width, int height, AVRational pixel_aspect, fit_mode fit);

// The picture scaled to its place on the screen with a Lanczos filter, transparent parts
// shown over black, black wherever it does not reach. bars tells whether there is such
// black. False, with why, when the picture's pixel format cannot be converted.
bool fit_to_screen(const AVFrame& picture, fit_mode fit, rgba_screen& screen, bool& bars, std::string& error);
