// The command lines of the tools whose options are their own: each tool's options in one table,
// which the parser, the --help text, the bash completion and the manual page's test all read.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// What an option takes after it.
enum class option_value {
    none,   // nothing: --help
    choice, // one of its choices: --fit crop
    folder, // a folder's name: -o DIR
    file,   // a file's name: --cycles PNG
    colour_register, // a DAC register, 0 to 255: --transparent 7
    register_range,  // registers A-B, 0 <= A <= B <= 255: --reserve 240-255
};

// One of the values that an option of option_value::choice takes.
struct option_choice {
    const char* name;
    const char* help; // what it does, for --help
};

struct option_entry {
    const char* name;      // the long name, without "--"
    char short_name;       // the letter after "-", or 0
    option_value value;
    const char* value_name;              // the value in --help: "MODE", "DIR"; null for none
    const char* help;                    // what the option does, for --help
    std::vector<option_choice> choices;  // for option_value::choice, the first the default
    const char* files = nullptr;         // for option_value::file, its kind as bash completes it: "png"
};

// Every tool takes these two.
extern const option_entry help_option;
extern const option_entry version_option;

// A tool's whole command line: what --help prints, and its options.
struct tool_options {
    const char* program;
    const char* synopsis;  // the usage lines, each starting with the program's name
    const char* about;     // what the tool does, a few lines
    std::vector<option_entry> options; // help_option and version_option among them
};

// An option found on the command line, with its value where it takes one.
struct given_option {
    const option_entry* entry;
    std::string value;
};

// What the words before the first that is not an option asked for.
struct option_outcome {
    bool done;      // --help, --version or a wrong command line: end now with exit_code
    int exit_code;  // 0 for --help and --version (printed on stdout; 1, told, where it fails), 2 for a wrong command line
    int first_word; // otherwise: the index in argv of the first word after the options
    std::vector<given_option> given; // the options other than --help and --version, in order
};

// getopt_long's rule: until the first word that does not start with "-" ("-" alone is such a
// word), or until "--", each word is an option, letters of short options after one "-"
// (-oDIR too), a long option after "--" (--NAME VALUE or --NAME=VALUE). A long option is only
// ever its whole name. An unknown option, a missing value, a value that is not one of the
// option's choices, or an option given twice is told (wrong_command_line) and nothing is done;
// otherwise --help prints the usage and --version the program's name and version.
option_outcome parse_options(int argc, char** argv, const tool_options& tool);

// The text of --help: the synopsis, what the tool does, then each option with what it does.
std::string usage_text(const tool_options& tool);

// The number of a DAC register written in decimal digits, 0 to 255, or -1 where word is none.
int register_number(const std::string& word);

// The option as --help and the complaints name it: "--fit", or "-o (--output-folder)".
std::string option_name(const option_entry& entry);

// A wrong command line, on standard error: "program: complaint", then where to read more.
// Returns the exit code, 2.
int wrong_command_line(const tool_options& tool, const std::string& complaint);
