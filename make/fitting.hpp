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

// The picture scaled to its place on the screen, transparent parts shown over black (before
// scaling), black wherever it does not reach: with a Lanczos filter, or pixel for pixel where
// it is the size of its place, or pixel art enlarged by a whole factor (640 x 400 of 2 x 2
// blocks, say): at most 256 colours, its pixels blocks of one colour, sampled so that it keeps
// its colours. False,
// with why, when the picture's pixel format cannot be converted.
struct fitted_picture {
    bool bars = false;    // there is black where the picture does not reach
    bool sampled = false; // its pixels are the picture's own, none blended
};
bool fit_to_screen(const AVFrame& picture, fit_mode fit, rgba_screen& screen, fitted_picture& fitted,
                   std::string& error);
