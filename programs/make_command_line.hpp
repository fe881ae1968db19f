// vgaview-make's command line: OPTION... OUT PICTURE, or OPTION... -o DIR PICTURE..., its
// options in one table.
#pragma once

#include "common/options.hpp"
#include "make/options.hpp"

extern const tool_options make_command_line;

// What the command line asked for.
struct command_line {
    bool done = false; // --help, --version or a wrong command line: end now with exit_code
    int exit_code = 0; // 0 for --help and --version (printed on stdout), 2 for a wrong one
    make_options options;
};

// Reads the options (make_command_line), then OUT and PICTURE, or with -o the pictures. A
// wrong command line is told on standard error in one line, and where to read more.
command_line parse_command_line(int argc, char** argv);
