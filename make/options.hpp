// vgaview-make's command line: OPTION... OUT PICTURE, or OPTION... -o DIR PICTURE...
#pragma once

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
    std::optional<dac_table> shared_palette;  // the folder's one palette, every register fixed
    std::string output;                // OUT, for one picture; empty with a folder
    std::string folder;                // DIR, for the pictures' files named after them
    std::vector<std::string> pictures; // one with OUT, one or more with DIR
};

// What the command line asked for.
struct command_line {
    bool done = false; // --help, --version or a wrong command line: end now with exit_code
    int exit_code = 0; // 0 for --help and --version (printed on stdout), 2 for a wrong one
    make_options options;
};

// Reads the options (--fit MODE, --dither MODE, -o DIR, --help, --version; "--" ends them),
// then OUT and PICTURE, or with -o the pictures. A wrong command line is told on standard error
// with the usage.
command_line parse_command_line(int argc, char** argv);
