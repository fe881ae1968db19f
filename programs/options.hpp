// The command lines of the tools whose options are their own: options first, then the words.
#pragma once

// What the words before the first that is not an option asked for.
struct option_outcome {
    bool done;      // --help, --version or a wrong option: end now with exit_code
    int exit_code;  // 0 for --help and --version (printed on stdout), 2 for a wrong option
    int first_word; // otherwise: the index in argv of the first word after the options
};

// --help (or -h) prints usage, --version the program's name and version, both on standard output;
// "--" ends the options; any other word that starts with "--" is wrong, and the usage goes to
// standard error. The first word that does not start with "--" ends the options too, so the
// words after it are taken as they stand, "--help" among them.
option_outcome parse_options(int argc, char** argv, const char* program, const char* usage);
