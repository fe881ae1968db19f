// What a run of vgaview-make is asked to make, as its command line (programs/make_command_line.hpp)
// gives it.
#pragma once

#include <string>
#include <vector>

// How a picture of another shape is fitted to the 4:3 screen.
enum class fit_mode {
    letterbox, // whole, its shape kept, with black bars where it does not fill the screen
    stretch,   // whole, to the screen's shape
    crop,      // filling the screen, its shape kept, the parts outside it cut off
};

struct make_options {
    fit_mode fit = fit_mode::letterbox;
    bool dither = true;
    std::string output;                // OUT, for one picture; empty with a folder
    std::string folder;                // DIR, for the pictures' files named after them
    std::vector<std::string> pictures; // one with OUT, one or more with DIR
};
