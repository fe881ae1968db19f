#include "programs/make_command_line.hpp"

#include <string.h>

const tool_options make_command_line = {
    "vgaview-make",
    "vgaview-make [OPTION...] [--] OUT PICTURE\n"
    "vgaview-make [OPTION...] -o DIR [--] PICTURE...\n"
    "vgaview-make --help | --version",
    "Makes PICTURE (PNG, JPEG, GIF, BMP, IFF and more) into OUT, a 320 x 200 IFF picture of\n"
    "256 colours that the VGA viewer shows; with -o, each PICTURE into DIR/NAME.LBM, NAME its\n"
    "name made into an MS-DOS name of 8 characters.\n",
    {
        {"fit", 0, option_value::choice, "MODE", "how a picture of another shape fits the screen:",
         {{"letterbox", "the whole picture in its own shape, black bars around it"},
          {"stretch", "the whole picture stretched to the screen's shape"},
          {"crop", "the screen filled, the picture's shape kept, its edges cut off"}}},
        {"dither", 0, option_value::choice, "MODE", "how the picture's colours become 256:",
         {{"full", "dithered"}, {"none", "the nearest colours only, in flat bands"}}},
        {"output-folder", 'o', option_value::folder, "DIR", "each PICTURE into a file of its own in DIR", {}},
        help_option,
        version_option,
    },
};

namespace {

// The index of the choice that the entry's option was given, 0 (its default) where it was not.
int choice_of(const option_outcome& outcome, const char* name)
{
    for (const given_option& given : outcome.given) {
        if (strcmp(given.entry->name, name) != 0) continue;
        for (size_t i = 0; i < given.entry->choices.size(); ++i)
            if (given.value == given.entry->choices[i].name) return static_cast<int>(i);
    }
    return 0;
}

} // namespace

command_line parse_command_line(int argc, char** argv)
{
    const option_outcome outcome = parse_options(argc, argv, make_command_line);
    if (outcome.done) return {true, outcome.exit_code, {}};
    make_options options;
    for (const given_option& given : outcome.given)
        if (given.entry->value == option_value::folder) options.folder = given.value;
    // The choices in the order of the table.
    constexpr fit_mode fits[] = {fit_mode::letterbox, fit_mode::stretch, fit_mode::crop};
    options.fit = fits[choice_of(outcome, "fit")];
    options.dither = choice_of(outcome, "dither") == 0;

    const int names = argc - outcome.first_word;
    const char* complaint = !options.folder.empty() ? (names < 1 ? "no PICTURE is named" : nullptr)
                            : names < 2             ? "OUT and PICTURE are needed"
                            : names > 2             ? "too many names"
                                                    : nullptr;
    if (complaint) return {true, wrong_command_line(make_command_line, complaint), {}};
    int first_picture = outcome.first_word;
    if (options.folder.empty()) options.output = argv[first_picture++];
    options.pictures.assign(argv + first_picture, argv + argc);
    return {false, 0, options};
}
