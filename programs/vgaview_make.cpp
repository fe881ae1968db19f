// vgaview-make [OPTION...] OUT PICTURE: makes a picture file of any common kind into OUT, a
// 320 x 200 IFF picture of 256 colours that the VGA viewer shows, and checks that it does by
// running the viewer on it before it is written.
#include <stdio.h>

#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "make/checking.hpp"
#include "make/conversion.hpp"
#include "make/iff.hpp"
#include "make/input.hpp"
#include "make/options.hpp"
#include "make/size.hpp"

namespace {

// A fault of this program's own (sysexits' EX_SOFTWARE), not of the picture or the system.
constexpr int internal_error = 70;

// What is replaced: a file that vgaview-make could have written, and nothing else.
constexpr output_kind made_picture = {made_picture_header_size, is_made_picture,
                                      "a picture that vgaview-make wrote",
                                      " (the file to write comes first: vgaview-make OUT PICTURE)"};

int fail(const std::string& name, const std::string& what, const std::string& why, int code = 1)
{
    fprintf(stderr, "vgaview-make: %s \"%s\": %s\n", what.c_str(), escaped(name).c_str(), why.c_str());
    return code;
}

// Tells on standard error, once the file is written, which rows were made simpler to fit the
// viewer's buffer.
void tell_what_was_given_up(const sized_frame& sized, const std::string& output)
{
    if (sized.simpler_version_rows + sized.merged_rows + sized.coarse_rows == 0) return;
    std::string told;
    const auto tell = [&](int rows, const char* what) {
        if (rows == 0) return;
        if (!told.empty()) told += ", ";
        told += std::to_string(rows) + (rows == 1 ? " row " : " rows ") + what;
    };
    tell(sized.simpler_version_rows, "undithered");
    tell(sized.merged_rows, "with near colours merged");
    tell(sized.coarse_rows, "in blocks of 3 pixels");
    fprintf(stderr, "vgaview-make: \"%s\" made to fit the viewer's %u bytes: %s\n", escaped(output).c_str(),
            unsigned{picture_buffer_size}, told.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const command_line line = parse_command_line(argc, argv);
    if (line.done) return line.exit_code;
    const make_options& options = line.options;
    // The messages are this program's own, one line each.
    av_log_set_level(AV_LOG_QUIET);

    // OUT is an earlier output or new: a swapped command line must not replace the picture.
    input_file input;
    std::string error;
    const bool opened = input.open(options.picture, error);
    const std::string refusal = refusal_to_write(options.output, opened ? &input.status() : nullptr, made_picture);
    if (!refusal.empty()) return fail(options.output, "not writing", refusal);
    std::vector<uint8_t> bytes;
    if (!opened || !input.read(bytes, error)) return fail(options.picture, "cannot read", error);

    const conversion made = convert_picture(bytes, options);
    if (!made.failed_step.empty())
        return made.own_fault ? fail(options.output, made.failed_step, made.error, internal_error)
                              : fail(options.picture, made.failed_step, made.error);
    bytes = {};

    output_place place;
    if (!place_output(options.output, place, error)) return fail(options.output, "cannot write", error);
    // The viewer is run on the file before it takes OUT's place, so it must have one of its own.
    if (place.in_place) return fail(options.output, "cannot write", "it is not a regular file");
    pending_output output(place.target, place.mode, made.file);
    if (!output.error().empty()) return fail(options.output, "cannot write", output.error());
    std::string difference;
    if (!check_in_folder(output.folder(), output.name_in_folder(), made.screen.pixels, made.dac, difference, error))
        return fail(options.output, "cannot write", error);
    if (!difference.empty())
        return fail(options.output, "did not write", "a fault of vgaview-make: " + difference, internal_error);
    if (!output.commit()) return fail(options.output, "cannot write", output.error());
    if (made.merged_colours > 0)
        fprintf(stderr, "vgaview-make: \"%s\": %d of the picture's colours merged with others that the DAC shows alike\n",
                escaped(options.output).c_str(), made.merged_colours);
    tell_what_was_given_up(made.screen, options.output);
    return 0;
}
