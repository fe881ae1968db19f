#include "programs/make_options.hpp"

#include <stdio.h>
#include <string.h>

#include <optional>
#include <string_view>

#include "programs/escaped.hpp"

namespace {

constexpr char usage[] =
    "usage: vgaview-make [--fit letterbox|stretch|crop] [--dither full|none] [--] OUT PICTURE\n"
    "       vgaview-make --help | --version\n"
    "Makes PICTURE (PNG, JPEG, GIF, BMP, IFF and more) into OUT, a 320 x 200 IFF picture of\n"
    "256 colours that the VGA viewer shows.\n"
    "  --fit letterbox  the whole picture in its own shape, black bars around it (default)\n"
    "  --fit stretch    the whole picture stretched to the screen's shape\n"
    "  --fit crop       the screen filled, the picture's shape kept, its edges cut off\n"
    "  --dither none    nearest colours only, no dithering (default: full)\n";

struct choice {
    const char* name;
    int value;
};

constexpr choice fits[] = {{"letterbox", int(fit_mode::letterbox)},
                           {"stretch", int(fit_mode::stretch)},
                           {"crop", int(fit_mode::crop)}};
constexpr choice ditherings[] = {{"full", 1}, {"none", 0}};

template <size_t n> std::optional<int> chosen(const choice (&choices)[n], std::string_view word)
{
    for (const choice& c : choices)
        if (word == c.name) return c.value;
    return std::nullopt;
}

command_line wrong(const std::string& complaint)
{
    fprintf(stderr, "vgaview-make: %s\n%s", complaint.c_str(), usage);
    command_line line;
    line.done = true;
    line.exit_code = 2;
    return line;
}

command_line printed(const char* text)
{
    fputs(text, stdout);
    command_line line;
    line.done = true;
    line.exit_code = fflush(stdout) == 0 ? 0 : 1;
    return line;
}

} // namespace

command_line parse_command_line(int argc, char** argv)
{
    command_line line;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "--help") return printed(usage);
        if (word == "--version") return printed("vgaview-make " VGAVIEW_VERSION "\n");

        // --NAME VALUE or --NAME=VALUE.
        const size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        std::string_view value;
        if (name != "--fit" && name != "--dither") return wrong("unknown option \"" + escaped(word) + "\"");
        if (equals != std::string_view::npos) value = word.substr(equals + 1);
        else if (i + 1 < argc) value = argv[++i];
        else return wrong(std::string(name) + " needs a value");

        const auto picked = name == "--fit" ? chosen(fits, value) : chosen(ditherings, value);
        if (!picked) return wrong(std::string(name) + " does not take \"" + escaped(value) + "\"");
        if (name == "--fit") line.options.fit = fit_mode(*picked);
        else line.options.dither = *picked != 0;
    }
    if (argc - i != 2) return wrong(argc - i < 2 ? "OUT and PICTURE are needed" : "too many names");
    line.options.output = argv[i];
    line.options.picture = argv[i + 1];
    return line;
}
