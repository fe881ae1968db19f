#include "make/options.hpp"

#include <optional>
#include <string_view>

#include "common/escaped.hpp"
#include "common/options.hpp"

namespace {

constexpr char program[] = "vgaview-make";
constexpr char usage[] =
    "usage: vgaview-make [--fit letterbox|stretch|crop|none] [--scale smooth|nearest] [--dither full|none]\n"
    "                    [--palette FILE] [--reserve A-B] [--transparent N] [--] OUT PICTURE\n"
    "       vgaview-make [OPTION...] -o DIR [--one-palette] [--] PICTURE...\n"
    "       vgaview-make --help | --version\n"
    "Makes PICTURE (PNG, JPEG, GIF, BMP, IFF and more) into OUT, a 320 x 200 IFF picture of\n"
    "256 colours that the VGA viewer shows; with -o, each PICTURE into DIR/NAME.LBM, NAME its\n"
    "name made into an MS-DOS name of 8 characters.\n"
    "  --fit letterbox  the whole picture in its own shape, black bars around it (default)\n"
    "  --fit stretch    the whole picture stretched to the screen's shape\n"
    "  --fit crop       the screen filled, the picture's shape kept, its edges cut off\n"
    "  --fit none       pixel for pixel in the middle of the screen, what does not fit cut off\n"
    "  --scale nearest  nearest-neighbour scaling, by whole factors where they fit (default:\n"
    "                   smooth, a Lanczos filter)\n"
    "  --dither none    nearest colours only, no dithering (default: full)\n"
    "  --palette FILE   every picture in FILE's 256 colours, in their order: an IFF, PNG, GIF\n"
    "                   or BMP picture's palette, a GIMP .gpl, a JASC .pal or 768 raw bytes\n"
    "  --reserve A-B    registers A to B kept as the palette (or the VGA's own) has them\n"
    "  --transparent N  transparent pixels in register N, which no other pixel takes\n"
    "  -o DIR           the folder for the files of the pictures\n"
    "  --one-palette    with -o, one palette chosen for all the pictures together\n";

struct choice {
    const char* name;
    int value;
};

constexpr choice fits[] = {{"letterbox", int(fit_mode::letterbox)},
                           {"stretch", int(fit_mode::stretch)},
                           {"crop", int(fit_mode::crop)},
                           {"none", int(fit_mode::none)}};
constexpr choice scales[] = {{"smooth", int(scale_mode::smooth)}, {"nearest", int(scale_mode::nearest)}};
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

// A register number, 0 to 255, from its decimal digits.
bool register_number(std::string_view word, int& to)
{
    if (word.empty() || word.size() > 3) return false;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    to = value;
    return value <= 255;
}

std::string reserved(std::string_view word, int& first, int& last)
{
    const size_t dash = word.find('-');
    if (dash == std::string_view::npos || !register_number(word.substr(0, dash), first) ||
        !register_number(word.substr(dash + 1), last) || first > last)
        return "needs registers A-B, 0 <= A <= B <= 255, not \"" + escaped(word) + "\"";
    return {};
}

} // namespace

command_line parse_command_line(int argc, char** argv)
{
    make_options options;
    int fit = int(options.fit), scale = int(options.scale), dither = options.dither;
    const option_outcome outcome =
        parse_options(argc, argv, program, usage,
                      {{"fit", [&](std::string_view value) { return chosen(fits, value, fit); }},
                       {"scale", [&](std::string_view value) { return chosen(scales, value, scale); }},
                       {"dither", [&](std::string_view value) { return chosen(ditherings, value, dither); }},
                       {"palette",
                        [&](std::string_view value) {
                            options.palette = value;
                            return value.empty() ? std::string("needs a file's name") : std::string();
                        }},
                       {"reserve",
                        [&](std::string_view value) {
                            return reserved(value, options.reserve_first, options.reserve_last);
                        }},
                       {"transparent",
                        [&](std::string_view value) {
                            return register_number(value, options.transparent)
                                       ? std::string()
                                       : "needs a register, 0 to 255, not \"" + escaped(value) + "\"";
                        }},
                       {"one-palette",
                        [&](std::string_view) {
                            options.one_palette = true;
                            return std::string();
                        },
                        0, true},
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
    if (!complaint && options.one_palette && options.folder.empty()) complaint = "--one-palette needs -o DIR";
    if (complaint) return {true, wrong_command_line(program, complaint, usage).exit_code, {}};
    options.fit = fit_mode(fit);
    options.scale = scale_mode(scale);
    options.dither = dither != 0;
    int first_picture = outcome.first_word;
    if (options.folder.empty()) options.output = argv[first_picture++];
    options.pictures.assign(argv + first_picture, argv + argc);
    return {false, 0, options};
}
