#include "make/options.hpp"

#include <optional>
#include <string_view>

#include "common/escaped.hpp"
#include "common/options.hpp"

namespace {

constexpr char program[] = "vgaview-make";
constexpr char usage[] =
    "usage: vgaview-make [--fit letterbox|stretch|crop] [--dither full|none] [--] OUT PICTURE\n"
    "       vgaview-make [OPTION...] -o DIR [--] PICTURE...\n"
    "       vgaview-make --help | --version\n"
    "Makes PICTURE (PNG, JPEG, GIF, BMP, IFF and more) into OUT, a 320 x 200 IFF picture of\n"
    "256 colours that the VGA viewer shows; with -o, each PICTURE into DIR/NAME.LBM, NAME its\n"
    "name made into an MS-DOS name of 8 characters.\n"
    "  --fit letterbox  the whole picture in its own shape, black bars around it (default)\n"
    "  --fit stretch    the whole picture stretched to the screen's shape\n"
    "  --fit crop       the screen filled, the picture's shape kept, its edges cut off\n"
    "  --dither none    nearest colours only, no dithering (default: full)\n"
    "  -o DIR           the folder for the files of the pictures\n";

struct choice {
    const char* name;
    int value;
};

constexpr choice fits[] = {{"letterbox", int(fit_mode::letterbox)},
                           {"stretch", int(fit_mode::stretch)},
                           {"crop", int(fit_mode::crop)}};
constexpr choice ditherings[] = {{"full", 1}, {"none", 0}};

// Sets to the value of the choice named word; else says that the option does not take it.
template <size_t n> std::string chosen(const choice (&choices)[n], std::string_view word, int& to)
{
    for (const choice& c : choices)
        if (word == c.name) {
            to = c.value;
            return {};
        }
    return "does not take \"" + escaped(word) + "\"";
}

} // namespace

command_line parse_command_line(int argc, char** argv)
{
    make_options options;
    int fit = int(options.fit), dither = options.dither;
    const option_outcome outcome =
        parse_options(argc, argv, program, usage,
                      {{"fit", [&](std::string_view value) { return chosen(fits, value, fit); }},
                       {"dither", [&](std::string_view value) { return chosen(ditherings, value, dither); }},
                       {"output-folder",
                        [&](std::string_view value) {
                            options.folder = value;
                            return value.empty() ? std::string("needs a folder's name") : std::string();
                        },
                        'o'}});
    if (outcome.done) return {true, outcome.exit_code, {}};
    const int names = argc - outcome.first_word;
    const char* complaint = options.folder.empty() ? (names < 2 ? "OUT and PICTURE are needed" : names > 2 ? "too many names" : nullptr)
                                                   : (names < 1 ? "no PICTURE is named" : nullptr);
    if (complaint) return {true, wrong_command_line(program, complaint, usage).exit_code, {}};
    options.fit = fit_mode(fit);
    options.dither = dither != 0;
    int first_picture = outcome.first_word;
    if (options.folder.empty()) options.output = argv[first_picture++];
    options.pictures.assign(argv + first_picture, argv + argc);
    return {false, 0, options};
}
