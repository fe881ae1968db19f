// The command lines of the tools whose options are their own: options first, then the words.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the words before the first that is not an option asked for.
struct option_outcome {
    bool done;      // --help, --version or a wrong option: end now with exit_code
    int exit_code;  // 0 for --help and --version (printed on stdout), 2 for a wrong option
    int first_word; // otherwise: the index in argv of the first word after the options
};

// An option of a tool's own that takes a value, --NAME VALUE or --NAME=VALUE, and where it
// has a short name, -N VALUE or -NVALUE too. take is given the value and says why it is wrong,
// or nothing.
struct value_option {
    const char* name; // without the "--"
    std::function<std::string(std::string_view value)> take;
    char short_name = 0;
    bool flag = false; // takes no value: --NAME alone, take given ""
};

// --help prints usage, --version the program's name and version, both on standard output;
// "--" ends the options; an option is only ever its whole name, and any other word that starts
// with "--" is wrong, told with the usage on standard error. A word of one "-" and a short name
// is that option; any other word that does not start with "--" ("-" for standard input, say)
// ends the options too, so the words after it are taken as they stand, "--help" among them.
option_outcome parse_options(int argc, char** argv, const char* program, const char* usage,
                             const std::vector<value_option>& own = {});

// A wrong command line: "program: complaint" and the usage on standard error, exit code 2.
option_outcome wrong_command_line(const char* program, const std::string& complaint, const char* usage);
