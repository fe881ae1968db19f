#include "make/conversion.hpp"

#include "make/colours.hpp"
#include "make/fitting.hpp"
#include "make/iff.hpp"
#include "make/reading.hpp"

namespace {

// The screen's colours: the picture's own palette where it can be kept; the colours of the
// fitted picture where it has at most 256 (merged: how many of the picture's own colours,
// where they were not blended by scaling, the DAC shows as another); or 256 chosen for it,
// dithered as the options say. colours holds the fitted
// picture, for the undithered version that a dithered screen may need later.
bool colours_of(const AVFrame& picture, const make_options& options, indexed_screen& screen, rgba_screen& colours,
                int& merged, bool& dithered, std::string& error)
{
    if (auto kept = kept_palette(picture)) {
        screen = std::move(*kept);
        return true;
    }
    fitted_picture fitted;
    if (!fit_to_screen(picture, options.fit, colours, fitted, error)) return false;
    int merged_in_dac = 0;
    if (auto exact = exact_colours(colours, merged_in_dac)) {
        screen = std::move(*exact);
        if (fitted.sampled) merged = merged_in_dac;
        return true;
    }
    dithered = options.dither;
    return quantise(colours, options.dither, fitted.bars, screen, error);
}

conversion failed(const char* step, std::string why, bool own_fault = false)
{
    conversion c;
    c.failed_step = step;
    c.error = std::move(why);
    c.own_fault = own_fault;
    return c;
}

} // namespace

conversion convert_picture(std::span<const uint8_t> picture_file, const make_options& options, const std::string& source)
{
    std::string error;
    indexed_screen screen;
    rgba_screen colours;
    int merged = 0;
    bool dithered = false;
    {
        const frame_pointer picture = read_picture(picture_file, error);
        if (!picture) return failed("cannot read", error);
        if (!colours_of(*picture, options, screen, colours, merged, dithered, error)) return failed("cannot convert", error);
    }
    // A dithered screen that packs too large gives up dithering in some rows first: the
    // undithered version is made only then.
    const size_t budget = body_budget(source);
    if (dithered && packed_frame_size(screen.versions.front()) > budget) add_undithered(colours, screen);
    conversion made;
    made.merged_colours = merged;
    made.screen = fit_in_size(screen, budget);
    if (!made.screen.fits) return failed("did not make", "the picture does not pack small enough", true);
    made.dac = screen.dac;
    made.file = iff_picture(made.screen.pixels, screen.dac, source);
    if (made.file.size() > picture_buffer_size)
        return failed("did not make", "the file came to more than the viewer reads", true);
    return made;
}

conversion read_and_convert(input_file& input, const make_options& options, const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!input.read(bytes, error)) return failed("cannot read", error);
    return convert_picture(bytes, options, source);
}
