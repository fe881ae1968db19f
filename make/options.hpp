// What a run of vgaview-make is asked to make, as its command line (programs/make_command_line.hpp)
// gives it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "make/images.hpp"

// How a picture of another shape is fitted to the 4:3 screen.
enum class fit_mode {
    letterbox, // whole, its shape kept, with black bars where it does not fill the screen
    stretch,   // whole, to the screen's shape
    crop,      // filling the screen, its shape kept, the parts outside it cut off
    none,      // pixel for pixel, in the middle of the screen, what does not fit cut off
};

// How a picture's pixels are made into the screen's when it is scaled.
enum class scale_mode {
    smooth,  // with a Lanczos filter (pixel art at a whole factor taken back to its pixels)
    nearest, // nearest-neighbour sampling, at whole factors where they fit: no new colour
};

struct make_options {
    fit_mode fit = fit_mode::letterbox;
    scale_mode scale = scale_mode::smooth;
    bool dither = true;
    std::string palette;          // --palette FILE: every picture made in its colours
    int reserve_first = -1;       // --reserve A-B: registers kept as the palette has them
    int reserve_last = -1;
    int transparent = -1;         // --transparent N: the register of transparent pixels
    bool one_palette = false;     // --one-palette: one palette chosen for all the pictures
    std::optional<dac_table> palette_colours; // --palette FILE's colours, read before any picture
    int palette_entries = 256;                // how many of them FILE has: no pixel takes the rest
    std::optional<dac_table> shared_palette;  // the folder's one palette, every register fixed
    std::map<std::string, size_t> counted;    // with it, each picture read for it: the hash of its
                                              // bytes (input.hpp's picture_hash)
    std::string output;                // OUT, for one picture; empty with a folder
    std::string folder;                // DIR, for the pictures' files named after them
    std::vector<std::string> pictures; // one with OUT, one or more with DIR
};
