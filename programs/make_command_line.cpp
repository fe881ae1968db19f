#include "programs/make_command_line.hpp"

#include <string.h>

#include <string>
#include <string_view>

const tool_options make_command_line = {
    "vgaview-make",
    "vgaview-make [OPTION...] [--] OUT PICTURE\n"
    "vgaview-make [OPTION...] -o DIR [--one-palette] [--] PICTURE...\n"
    "vgaview-make --help | --version",
    "Makes PICTURE (PNG, JPEG, GIF, BMP, IFF and more) into OUT, a 320 x 200 IFF picture of\n"
    "256 colours that the VGA viewer shows; with -o, each PICTURE into DIR/NAME.LBM, NAME its\n"
    "name made into an MS-DOS name of 8 characters.\n",
    {
        {"fit", 0, option_value::choice, "MODE", "how a picture of another shape fits the screen:",
         {{"letterbox", "the whole picture in its own shape, black bars around it"},
          {"stretch", "the whole picture stretched to the screen's shape"},
          {"crop", "the screen filled, the picture's shape kept, its edges cut off"},
          {"none", "pixel for pixel in the middle of the screen, what does not fit cut off"}}},
        {"scale", 0, option_value::choice, "MODE", "how a picture is scaled:",
         {{"smooth", "a Lanczos filter, pixel art taken back to its pixels"},
          {"nearest", "nearest-neighbour sampling, by whole factors where they fit"}}},
        {"dither", 0, option_value::choice, "MODE", "how the picture's colours become 256:",
         {{"full", "dithered"}, {"none", "the nearest colours only, in flat bands"}}},
        {"palette", 0, option_value::file, "FILE",
         "every picture in FILE's 256 colours, in their order",
         {}, "@(lbm|iff|png|gif|bmp|pcx|gpl|pal|act|raw)"},
        {"reserve", 0, option_value::register_range, "A-B",
         "registers A to B kept as the palette (or the VGA's own) has them", {}},
        {"transparent", 0, option_value::colour_register, "N",
         "transparent pixels in register N, which no other pixel takes", {}},
        {"output-folder", 'o', option_value::folder, "DIR", "each PICTURE into a file of its own in DIR", {}},
        {"one-palette", 0, option_value::none, nullptr, "with -o, one palette chosen for all the pictures together", {}},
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

// What is wrong where the reserved registers and the transparent one leave no register for a
// picture's colours, which every picture of the run would be refused for in turn; else "".
std::string no_register_left(const make_options& options)
{
    if (options.reserve_first < 0) return "";
    const int reserved = options.reserve_last - options.reserve_first + 1;
    const bool apart = options.transparent >= 0 &&
                       (options.transparent < options.reserve_first || options.transparent > options.reserve_last);
    if (reserved + (apart ? 1 : 0) < 256) return "";
    const std::string range = std::to_string(options.reserve_first) + "-" + std::to_string(options.reserve_last);
    if (!apart) return "--reserve " + range + " leaves no register for the picture's colours";
    return "--reserve " + range + " and --transparent " + std::to_string(options.transparent) +
           " leave no register for the picture's colours";
}

} // namespace

command_line parse_command_line(int argc, char** argv)
{
    const option_outcome outcome = parse_options(argc, argv, make_command_line);
    if (outcome.done) return {true, outcome.exit_code, {}};
    make_options options;
    for (const given_option& given : outcome.given) {
        const std::string_view name = given.entry->name;
        if (name == "output-folder") options.folder = given.value;
        if (name == "palette") options.palette = given.value;
        if (name == "one-palette") options.one_palette = true;
        if (name == "transparent") options.transparent = register_number(given.value);
        if (name == "reserve") {
            // The table's parser has taken A-B as two registers.
            const size_t dash = given.value.find('-');
            options.reserve_first = register_number(given.value.substr(0, dash));
            options.reserve_last = register_number(given.value.substr(dash + 1));
        }
    }
    // The choices in the order of the table.
    constexpr fit_mode fits[] = {fit_mode::letterbox, fit_mode::stretch, fit_mode::crop, fit_mode::none};
    options.fit = fits[choice_of(outcome, "fit")];
    constexpr scale_mode scales[] = {scale_mode::smooth, scale_mode::nearest};
    options.scale = scales[choice_of(outcome, "scale")];
    options.dither = choice_of(outcome, "dither") == 0;

    const int names = argc - outcome.first_word;
    std::string complaint = !options.folder.empty() ? (names < 1 ? "no PICTURE is named" : "")
                            : names < 2             ? "OUT and PICTURE are needed"
                            : names > 2             ? "too many names"
                                                    : "";
    if (complaint.empty() && options.one_palette && options.folder.empty()) complaint = "--one-palette needs -o DIR";
    if (complaint.empty()) complaint = no_register_left(options);
    if (!complaint.empty()) return {true, wrong_command_line(make_command_line, complaint), {}};
    int first_picture = outcome.first_word;
    if (options.folder.empty()) options.output = argv[first_picture++];
    options.pictures.assign(argv + first_picture, argv + argc);
    return {false, 0, options};
}
