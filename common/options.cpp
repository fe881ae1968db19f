#include "common/options.hpp"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <string_view>

#include "common/escaped.hpp"

const option_entry help_option = {"help", 'h', option_value::none, nullptr, "print this help and exit", {}};
const option_entry version_option = {"version", 0, option_value::none, nullptr, "print the version and exit", {}};

namespace {

// getopt_long's value for the long name of the entry at index i, past every letter.
constexpr int long_value_base = 256;

option_outcome wrong(const tool_options& tool, const std::string& complaint)
{
    return {true, wrong_command_line(tool, complaint), 0, {}};
}

// The help or the version on standard output; a failure to write it (a full disk) is told.
option_outcome printed(const tool_options& tool, const char* what, const std::string& text)
{
    if (fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0) return {true, 0, 0, {}};
    fprintf(stderr, "%s: cannot write the %s: %s\n", tool.program, what, strerror(errno));
    return {true, 1, 0, {}};
}

// The complaint about a value that the entry does not take, or nothing.
std::string refusal_of(const option_entry& entry, const std::string& value)
{
    if (entry.value == option_value::folder && value.empty()) return option_name(entry) + " needs a folder's name";
    if (entry.value == option_value::file && value.empty()) return option_name(entry) + " needs a file name";
    if (entry.value == option_value::colour_register && register_number(value) < 0)
        return option_name(entry) + " needs a register, 0 to 255, not \"" + escaped(value) + "\"";
    if (entry.value == option_value::register_range) {
        const size_t dash = value.find('-');
        const int first = dash == std::string::npos ? -1 : register_number(value.substr(0, dash));
        const int last = dash == std::string::npos ? -1 : register_number(value.substr(dash + 1));
        if (first < 0 || last < first)
            return option_name(entry) + " needs registers A-B, 0 <= A <= B <= 255, not \"" + escaped(value) + "\"";
    }
    if (entry.value != option_value::choice) return {};
    std::string names;
    for (size_t i = 0; i < entry.choices.size(); ++i) {
        if (value == entry.choices[i].name) return {};
        names += i == 0 ? "" : i + 1 == entry.choices.size() ? " or " : ", ";
        names += entry.choices[i].name;
    }
    return option_name(entry) + " does not take \"" + escaped(value) + "\": it takes " + names;
}

// How a name that starts with "-" is given as a name.
std::string how_to_name(std::string_view word)
{
    return "; a name that starts with \"-\" is given as ./" + escaped(word) + " or after --";
}

} // namespace

int register_number(const std::string& word)
{
    if (word.empty() || word.size() > 3) return -1;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 255 ? value : -1;
}

std::string option_name(const option_entry& entry)
{
    const std::string long_name = std::string("--") + entry.name;
    return entry.short_name ? std::string("-") + entry.short_name + " (" + long_name + ")" : long_name;
}

int wrong_command_line(const tool_options& tool, const std::string& complaint)
{
    fprintf(stderr, "%s: %s\nTry \"%s --help\" for more.\n", tool.program, complaint.c_str(), tool.program);
    return 2;
}

std::string usage_text(const tool_options& tool)
{
    std::string text;
    std::string_view synopsis = tool.synopsis;
    for (bool first = true; !synopsis.empty(); first = false) {
        const size_t end = synopsis.find('\n');
        text += (first ? "usage: " : "       ") + std::string(synopsis.substr(0, end)) + "\n";
        synopsis.remove_prefix(end == std::string_view::npos ? synopsis.size() : end + 1);
    }
    text += tool.about;
    text += "Options:\n";
    const auto line = [&](std::string left, const char* help) {
        constexpr size_t column = 28;
        left = "  " + left;
        left += left.size() < column ? std::string(column - left.size(), ' ') : "  ";
        text += left + help + "\n";
    };
    for (const option_entry& entry : tool.options) {
        std::string left = entry.short_name ? std::string("-") + entry.short_name + ", " : "    ";
        left += std::string("--") + entry.name;
        if (entry.value_name) left += std::string(" ") + entry.value_name;
        line(left, entry.help);
        for (size_t i = 0; i < entry.choices.size(); ++i)
            line(std::string("      ") + entry.choices[i].name,
                 (std::string(entry.choices[i].help) + (i == 0 ? " (the default)" : "")).c_str());
    }
    return text;
}

option_outcome parse_options(int argc, char** argv, const tool_options& tool)
{
    std::vector<option> long_options;
    // In order ("+": the first word that is not an option ends them), with ':' for a missing
    // value.
    std::string short_options = "+:";
    for (size_t i = 0; i < tool.options.size(); ++i) {
        const option_entry& entry = tool.options[i];
        const int takes = entry.value == option_value::none ? no_argument : required_argument;
        long_options.push_back({entry.name, takes, nullptr, long_value_base + static_cast<int>(i)});
        if (entry.short_name) short_options += std::string(1, entry.short_name) + (takes ? ":" : "");
    }
    long_options.push_back({});
    const auto entry_of = [&](int got) -> const option_entry* {
        if (got >= long_value_base) return &tool.options[static_cast<size_t>(got - long_value_base)];
        for (const option_entry& entry : tool.options)
            if (got != 0 && entry.short_name == got) return &entry;
        return nullptr;
    };

    option_outcome outcome = {false, 0, 0, {}};
    bool help = false, version = false;
    // Silent (opterr), started afresh (optind 0).
    opterr = 0;
    optind = 0;
    while (true) {
        // The word that this call reads: a short option's letters stay in one word over several
        // calls, and optind moves past a word once all of it is read.
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (got == -1) break;
        const std::string_view word = at < argc ? argv[at] : "";
        const bool long_word = word.substr(0, 2) == "--";
        const option_entry* entry = entry_of(got == '?' || got == ':' ? optopt : got);
        // An unknown letter or long name. getopt_long takes a part of a long name that only
        // one option starts with for that option; here an option is only ever its whole name,
        // so that a new option never makes an abbreviation that worked before mean another.
        if (!entry || (long_word && word.substr(2, word.find('=') - 2) != entry->name)) {
            const std::string unknown = long_word ? std::string(word.substr(0, word.find('=')))
                                                  : std::string("-") + static_cast<char>(optopt);
            const std::string in = unknown == word ? "" : " in \"" + escaped(word) + "\"";
            return wrong(tool, "unknown option \"" + escaped(unknown) + "\"" + in + how_to_name(word));
        }
        // The option as the word wrote it.
        const std::string written = long_word ? std::string("--") + entry->name : std::string("-") + entry->short_name;
        if (got == '?') return wrong(tool, written + " takes no value");
        if (got == ':') return wrong(tool, written + " needs a value");
        // --help and --version act once the whole command line is known to be right.
        const std::string_view entry_name = entry->name;
        if (entry_name == help_option.name || entry_name == version_option.name) {
            (entry_name == help_option.name ? help : version) = true;
            continue;
        }
        for (const given_option& earlier : outcome.given)
            if (earlier.entry == entry) return wrong(tool, option_name(*entry) + " is given twice");
        const std::string value = optarg ? optarg : "";
        const std::string refusal = refusal_of(*entry, value);
        if (!refusal.empty()) return wrong(tool, refusal);
        outcome.given.push_back({entry, value});
    }
    if (help) return printed(tool, "help", usage_text(tool));
    if (version) return printed(tool, "version", std::string(tool.program) + " " + VGAVIEW_VERSION + "\n");
    outcome.first_word = optind;
    return outcome;
}
