#include "programs/make_conversion.hpp"

#include "programs/make_colours.hpp"
#include "programs/make_fitting.hpp"
#include "programs/make_iff.hpp"
#include "programs/make_reading.hpp"

namespace {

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

conversion failed(const char* step, std::string why, bool own_fault = false)
{
    conversion c;
    c.failed_step = step;
    c.error = std::move(why);
    c.own_fault = own_fault;
    return c;
}

} // namespace

conversion convert_picture(std::span<const uint8_t> picture_file, const make_options& options)
{
    std::string error;
    indexed_screen screen;
    {
        const frame_pointer picture = read_picture(picture_file, error);
        if (!picture) return failed("cannot read", error);
        if (!colours_of(*picture, options, screen, error)) return failed("cannot convert", error);
    }
    conversion made;
    made.screen = fit_in_size(screen, body_budget);
    if (!made.screen.fits) return failed("did not make", "the picture does not pack small enough", true);
    made.dac = screen.dac;
    made.file = iff_picture(made.screen.pixels, screen.dac);
    if (made.file.size() > picture_buffer_size)
        return failed("did not make", "the file came to more than the viewer reads", true);
    return made;
}
