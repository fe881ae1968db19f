// vgaview-make's command line: OPTION... OUT PICTURE, or OPTION... -o DIR PICTURE...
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
