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
#include "make/colours.hpp"
#include "make/fitting.hpp"
#include "make/iff.hpp"
#include "make/options.hpp"
#include "make/reading.hpp"
#include "make/size.hpp"

namespace {

// A fault of this program's own (sysexits' EX_SOFTWARE), not of the picture or the system.
constexpr int internal_error = 70;

int fail(const std::string& name, const std::string& what, const std::string& why, int code = 1)
{
    fprintf(stderr, "vgaview-make: %s \"%s\": %s\n", what.c_str(), escaped(name).c_str(), why.c_str());
    return code;
}

// The screen's colours: the picture's own palette where it can be kept, or chosen for it.
bool colours_of(const AVFrame& picture, const make_options& options, indexed_screen& screen, std::string& error)
{
    if (auto kept = kept_palette(picture)) {
        screen = std::move(*kept);
        return true;
    }
    rgba_screen colours;
    bool bars = false;
    return fit_to_screen(picture, options.fit, colours, bars, error) &&
           quantise(colours, options.dither, bars, screen, error);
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
    const std::string refusal = refusal_to_write(options.output, options.picture, "FORM", "an IFF file");
    if (!refusal.empty()) return fail(options.output, "not writing", refusal);

    std::string error;
    const frame_pointer picture = read_picture(options.picture, error);
    if (!picture) return fail(options.picture, "cannot read", error);
    indexed_screen screen;
    if (!colours_of(*picture, options, screen, error)) return fail(options.picture, "cannot convert", error);

    const sized_frame sized = fit_in_size(screen, body_budget);
    if (!sized.fits)
        return fail(options.output, "did not make", "the picture does not pack small enough", internal_error);
    const std::vector<uint8_t> file = iff_picture(sized.pixels, screen.dac);
    if (file.size() > picture_buffer_size)
        return fail(options.output, "did not make", "the file came to more than the viewer reads", internal_error);

    output_place place;
    if (!place_output(options.output, place, error)) return fail(options.output, "cannot write", error);
    // The viewer is run on the file before it takes OUT's place, so it must have one of its own.
    if (place.in_place) return fail(options.output, "cannot write", "it is not a regular file");
    pending_output output(place.target, place.mode, file);
    if (!output.error().empty()) return fail(options.output, "cannot write", output.error());
    const std::string difference = difference_on_viewer(output.short_name(), sized.pixels, screen.dac);
    if (!difference.empty())
        return fail(options.output, "did not write", "a fault of vgaview-make: " + difference, internal_error);
    if (!output.commit()) return fail(options.output, "cannot write", output.error());
    tell_what_was_given_up(sized, options.output);
    return 0;
}
