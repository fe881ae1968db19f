// Fitting a picture of any size and shape to the 320 x 200 screen, which a VGA shows at 4:3,
// so that each of its pixels is 5 wide to 6 high.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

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
// known: square), is fitted in the given way. A picture of 320 x 200, and one of the screen's
// own 16:10 shape in square pixels (within 1 %: 640 x 400, 1280 x 800), fills the screen
// unless the fit is none. With nearest scaling, a picture that the screen holds whole is
// enlarged by the largest whole factor that still fits, its pixels kept square on the screen.
fit_geometry fit_picture(int width, int height, AVRational pixel_aspect, fit_mode fit, scale_mode scale);

// How the picture's pixels became the screen's.
enum class sampling {
    same,     // pixel for pixel
    blocks,   // each screen pixel the colour that most of its block of the picture holds
    nearest,  // nearest-neighbour sampling
    filtered, // Lanczos
};

// The picture scaled to its place on the screen, transparent parts shown over black (before
// scaling), black wherever it does not reach. A picture of its place's size is taken pixel
// for pixel; one larger by a whole factor is taken back to its pixels by blocks where at least
// half of them are of one colour (pixel art, with a stray pixel or a soft edge); any other is
// filtered, or sampled with nearest scaling. Where the picture has a palette and is not filtered, indices holds its own
// palette index at each pixel of the place (left, top, width, height), and palette its 256
// colours as alpha, red, green, blue words.
struct fitted_picture {
    rgba_screen colours;          // opaque, over black
    std::vector<uint8_t> clear;   // empty, or with --transparent, for each screen pixel 1 where it
                                  // is transparent
    std::vector<uint8_t> indices; // width x height of the picture's own indices, or empty
    uint32_t palette[256] = {};
    fit_geometry place{};
    sampling how = sampling::same;
    int blended_colours = 0; // the picture's colours, where it had at most 256 and the filter
                             // made others of them
    bool bars() const { return place.width < frame_width || place.height < frame_height; }
};

// False, with why, when the picture's pixel format cannot be converted or memory ran out.
bool fit_to_screen(const AVFrame& picture, const make_options& options, fitted_picture& fitted, std::string& error);
