// vgaview-snap [OPTION] PNG [WORD...]: runs the viewer as "vgaview WORD..." would and writes
// the screen that it leaves as PNG. A screen left in text mode (no words) writes nothing.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "platform/hosted/hosted.hpp"
#include "programs/command_lines.hpp"
#include "screens/png.hpp"
#include "vga/vga.hpp"

namespace {

constexpr output_kind screen_png = {png_screen_header_size, is_png_screen, "a screen that vgaview-snap wrote",
                                   "; remove it first or choose another name"};

} // namespace

int main(int argc, char** argv)
{
    const option_outcome options = parse_options(argc, argv, snap_command_line);
    if (options.done) return options.exit_code;
    if (options.first_word >= argc) return wrong_command_line(snap_command_line, "no PNG is named");
    const std::string output = argv[options.first_word];
    const int word_count = argc - options.first_word - 1;
    const char* const* words = argv + options.first_word + 1;

    struct stat input;
    const bool input_exists = stat(command_line_name(word_count, words).c_str(), &input) == 0;
    const std::string refusal = refusal_to_write(output, input_exists ? &input : nullptr, screen_png);
    if (!refusal.empty()) {
        fprintf(stderr, "vgaview-snap: not writing \"%s\": %s\n", escaped(output).c_str(), refusal.c_str());
        return 1;
    }

    const int code = run_viewer(word_count, words);
    if (memory_vga.mode != mode_13h) return code;

    std::vector<uint8_t> png;
    std::string error;
    if (!encode_png_screen(memory_vga, png, error) || !write_output_file(output, png, error)) {
        fprintf(stderr, "vgaview-snap: cannot write \"%s\": %s\n", escaped(output).c_str(), error.c_str());
        return 1;
    }
    return code;
}
