#include "common/options.hpp"

#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "common/escaped.hpp"

namespace {

enum : int { help = 1, version, first_own };

option_outcome printed(int exit_code)
{
    return {true, fflush(stdout) == 0 ? exit_code : 1, 0};
}

} // namespace

option_outcome wrong_command_line(const char* program, const std::string& complaint, const char* usage)
{
    fprintf(stderr, "%s: %s\n%s", program, complaint.c_str(), usage);
    return {true, 2, 0};
}

option_outcome parse_options(int argc, char** argv, const char* program, const char* usage,
                             const std::vector<value_option>& own)
{
    std::vector<option> table{{"help", no_argument, nullptr, help}, {"version", no_argument, nullptr, version}};
    // -h is --help too, as most programs take it.
    std::string short_names = "+:h";
    for (size_t i = 0; i < own.size(); ++i) {
        table.push_back({own[i].name, own[i].flag ? no_argument : required_argument, nullptr,
                         first_own + static_cast<int>(i)});
        if (own[i].short_name) short_names += std::string{own[i].short_name, ':'};
    }
    table.push_back({});
    const auto own_option = [&](int got) {
        for (size_t i = 0; i < own.size(); ++i)
            if (got == first_own + static_cast<int>(i) || (own[i].short_name && got == own[i].short_name)) return i;
        return own.size();
    };
    const auto is_short_option = [&](const char* word) {
        return word[0] == '-' && word[1] != '\0' && word[1] != '-' && short_names.find(word[1], 2) != std::string::npos &&
               word[1] != ':';
    };

    // getopt_long in order ("+"), silent (opterr), with ':' for a missing value, started afresh
    // (optind 0). It would take any word that starts with "-" as an option, and an unambiguous
    // part of a name as the whole; here only words that start with "--" are options, each of
    // them named in full.
    opterr = 0;
    optind = 0;
    int next = 1;
    while (next < argc && (strncmp(argv[next], "--", 2) == 0 || is_short_option(argv[next]))) {
        const std::string_view word = argv[next];
        const bool is_short = word[1] != '-';
        const std::string name(is_short ? word.substr(0, 2) : "--" + std::string(word.substr(2, word.find('=') - 2)));
        const bool whole_name = is_short || word == "--" ||
                                std::any_of(table.begin(), table.end() - 1, [&](const option& o) {
                                    return name.substr(2) == o.name;
                                });
        const int got = whole_name ? getopt_long(argc, argv, short_names.c_str(), table.data(), nullptr) : '?';
        if (got == -1) return {false, 0, optind}; // "--", passed over
        if (got == '?') return wrong_command_line(program, "unknown option \"" + escaped(word) + "\"", usage);
        if (got == ':') return wrong_command_line(program, name + " needs a value", usage);
        if (got == help || got == 'h') {
            fputs(usage, stdout);
            return printed(0);
        }
        if (got == version) {
            printf("%s %s\n", program, VGAVIEW_VERSION);
            return printed(0);
        }
        const std::string complaint = own[own_option(got)].take(optarg ? optarg : "");
        if (!complaint.empty()) return wrong_command_line(program, name + " " + complaint, usage);
        next = optind;
    }
    return {false, 0, next};
}
