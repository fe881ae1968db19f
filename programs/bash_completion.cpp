// vgaview-bash-completion PROGRAM: writes on standard output the bash completion of PROGRAM
// (vgaview-snap, vgaview-explain or vgaview-make), made from the program's own table of
// options, so that the two cannot differ. The build runs it; it is not installed.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "programs/command_lines.hpp"
#include "programs/make_command_line.hpp"

namespace {

// What a tool's words after its options are, as _filedir's patterns: the first word's, the
// second's, ...; none past the last, or the last again for every further word.
struct word_kinds {
    std::vector<const char*> words;
    bool last_repeats = false;
};

struct completed_tool {
    const tool_options& tool;
    word_kinds plain;
    const char* changing = nullptr; // an option whose value takes the place of a word, or null
    word_kinds with_changing = {};  // the words after the options where it is given
};

constexpr char iff[] = "@(lbm|iff)";
constexpr char pictures[] = "@(png|jpg|jpeg|gif|bmp|tif|tiff|webp|pcx|ppm|pgm|pbm|pnm|lbm|iff|ilbm)";

const completed_tool tools[] = {
    // --cycles PNG takes the place of the PNG; -o DIR that of OUT, and every word is a picture.
    {snap_command_line, {{"png", iff}}, "cycles", {{iff}}},
    {explain_command_line, {{iff}}},
    {make_command_line, {{iff, pictures}}, "output-folder", {{pictures}, true}},
};

// The words that an option is written as: "--fit", and "-o" where it has a letter.
std::vector<std::string> spellings(const option_entry& entry)
{
    std::vector<std::string> names;
    if (entry.short_name) names.push_back(std::string("-") + entry.short_name);
    names.push_back(std::string("--") + entry.name);
    return names;
}

std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// The completion of a value, in a case arm, for an option that takes one.
std::string value_completion(const option_entry& entry)
{
    if (entry.value == option_value::folder) return "_filedir -d";
    if (entry.value == option_value::file) return std::string("_filedir '") + entry.files + "'";
    // A register's number, or two: nothing to offer.
    if (entry.value == option_value::colour_register || entry.value == option_value::register_range)
        return "COMPREPLY=()";
    std::vector<std::string> choices;
    for (const option_choice& choice : entry.choices) choices.push_back(choice.name);
    return "COMPREPLY=($(compgen -W '" + joined(choices, " ") + "' -- \"$cur\"))";
}

// The case arms that complete the word at $position.
std::string word_arms(const word_kinds& kinds)
{
    std::string arms;
    for (size_t i = 0; i < kinds.words.size(); ++i) {
        const bool every_further = kinds.last_repeats && i + 1 == kinds.words.size();
        arms += "            " + (every_further ? std::string("*") : std::to_string(i)) + ") _filedir '" +
                kinds.words[i] + "' ;;\n";
    }
    return arms;
}

void write_completion(const completed_tool& t)
{
    std::string function = std::string("_") + t.tool.program;
    for (char& c : function)
        if (c == '-') c = '_';
    std::vector<std::string> every, valued, changing;
    std::string value_arms;
    for (const option_entry& entry : t.tool.options) {
        const std::vector<std::string> names = spellings(entry);
        every.insert(every.end(), names.begin(), names.end());
        if (entry.value == option_value::none) continue;
        valued.insert(valued.end(), names.begin(), names.end());
        if (t.changing && strcmp(entry.name, t.changing) == 0) changing = names;
        value_arms += "            " + joined(names, " | ") + ") " + value_completion(entry) + " ;;\n";
    }
    every.push_back("--");

    printf("# bash completion for %s, made from its table of options: the options, their values,\n"
           "# then the files that its words name. A name with blanks completes as one word, escaped.\n",
           t.tool.program);
    printf("%s()\n{\n", function.c_str());
    printf("    local cur prev words cword split\n"
           "    _init_completion -s || return\n");
    // The words before the one completed: options until "--" or the first word that is not one,
    // an option's value in the next word unless the option's word holds it (-oDIR, --fit=crop).
    printf("    local valued=' %s ' changing=' %s '\n", joined(valued, " ").c_str(), joined(changing, " ").c_str());
    printf("    local i word name options=1 position=0 changed=0\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        word=${words[i]}\n"
           "        if ((options)) && [[ $word == -?* ]]; then\n"
           "            [[ $word == -- ]] && { options=0; continue; }\n"
           "            name=${word%%%%=*}\n"
           "            [[ $word == -[!-]* ]] && name=${word:0:2}\n"
           "            [[ $changing == *\" $name \"* ]] && changed=1\n"
           "            [[ $word == \"$name\" && $valued == *\" $name \"* ]] && i=$((i + 1))\n"
           "            continue\n"
           "        fi\n"
           "        options=0\n"
           "        position=$((position + 1))\n"
           "    done\n");
    // The word completed is the value of the option before it, or after its "=".
    printf("    if ((i > cword)) || { $split && ((options)); }; then\n"
           "        case $prev in\n%s"
           "        esac\n"
           "        return\n"
           "    fi\n",
           value_arms.c_str());
    printf("    if ((options)) && [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '%s' -- \"$cur\"))\n",
           joined(every, " ").c_str());
    if (t.changing)
        printf("    elif ((changed)); then\n        case $position in\n%s        esac\n",
               word_arms(t.with_changing).c_str());
    printf("    else\n        case $position in\n%s        esac\n    fi\n}\n", word_arms(t.plain).c_str());
    printf("complete -F %s %s\n", function.c_str(), t.tool.program);
}

} // namespace

int main(int argc, char** argv)
{
    for (const completed_tool& t : tools)
        if (argc == 2 && strcmp(argv[1], t.tool.program) == 0) {
            write_completion(t);
            return fflush(stdout) == 0 ? 0 : 1;
        }
    fprintf(stderr, "usage: vgaview-bash-completion vgaview-snap|vgaview-explain|vgaview-make\n");
    return 2;
}
