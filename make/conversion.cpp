#include "make/conversion.hpp"

#include "make/colours.hpp"
#include "make/fitting.hpp"
#include "make/iff.hpp"
#include "make/kept_cycles.hpp"
#include "make/reading.hpp"

#include <algorithm>

namespace {

// Of a picture that had more colours than its registers, those with no more than this many
// are told: a picture of few colours, where the change shows.
constexpr int told_colours = 1024;

// The screen's colours: the picture's own palette in its order where it can be kept; the
// colours of the fitted picture where it has few enough (merged: how many of the picture's
// own colours, where they were not blended by scaling, the DAC shows as another); or colours
// chosen for it, or the given palette, dithered as the options say. fitted holds the fitted
// picture, for the undithered version that a dithered screen may need later; notes what is
// to be told of it; order_kept whether the picture's palette is kept in its order.
bool colours_of(const AVFrame& picture, const make_options& options, const register_plan& plan, indexed_screen& screen,
                fitted_picture& fitted, conversion& made, bool& dithered, bool& order_kept, std::string& error)
{
    if (!fit_to_screen(picture, options, fitted, error)) return false;
    const fit_geometry& g = fitted.place;
    if (fitted.blended_colours > 0)
        made.notes.push_back("its " + std::to_string(fitted.blended_colours) +
                             (fitted.blended_colours == 1 ? " colour was" : " colours were") + " blended, scaling it to " +
                             std::to_string(g.width) + " x " + std::to_string(g.height) +
                             " with a filter; --scale nearest or --fit none keeps its pixels");
    if (auto kept = kept_order(fitted, plan)) {
        screen = std::move(*kept);
        order_kept = true;
        return true;
    }
    if (!plan.given) {
        int merged = 0, colours = 0;
        if (auto exact = exact_colours(fitted, plan, merged, colours)) {
            if (fitted.how != sampling::filtered) made.merged_colours = merged;
            if (merged == 0 || !options.dither) {
                screen = std::move(*exact);
                return true;
            }
            // Colours that the DAC shows alike are dithered between the DAC's colours that
            // the picture has, which comes closer to them than any one of those.
            register_plan own = plan;
            for (int r = 0; r < 256; ++r) own.usable[r] = false;
            for (const uint8_t r : exact->registers) {
                own.usable[r] = own.fixed[r] = true;
                std::copy_n(exact->dac.begin() + r * 3, 3, own.dac.begin() + r * 3);
            }
            dithered = true;
            return quantise(fitted, own, true, screen, error);
        }
        if (const size_t chosen = free_registers(plan).size(); colours <= told_colours)
            made.notes.push_back("the picture has " + std::to_string(colours) + " colours: " + std::to_string(chosen) +
                                 (chosen == 1 ? " was" : " were") + " chosen for it");
    }
    dithered = options.dither;
    return quantise(fitted, plan, options.dither, screen, error);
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

conversion convert_picture(std::span<const uint8_t> picture_file, const make_options& options, const std::string& source,
                           std::string_view name)
{
    std::string error;
    indexed_screen screen;
    fitted_picture fitted;
    conversion made;
    bool dithered = false, order_kept = false;
    const register_plan plan = plan_registers(options);
    {
        const frame_pointer picture = read_picture(picture_file, error, name);
        if (!picture) return failed("cannot read", error);
        if (!colours_of(*picture, options, plan, screen, fitted, made, dithered, order_kept, error))
            return failed("cannot convert", error);
    }
    // A dithered screen that packs too large gives up dithering in some rows first: the
    // undithered version is made only then.
    const size_t budget = body_budget(source);
    if (dithered && packed_frame_size(screen.versions.front()) > budget) add_undithered(fitted, plan, screen);
    made.screen = fit_in_size(screen, fitted.colours, budget, plan.transparent);
    if (!made.screen.fits) return failed("did not make", "the picture does not pack small enough", true);
    made.dac = screen.dac;
    made.file = iff_picture(made.screen.pixels, screen.dac, source);
    if (made.file.size() > picture_buffer_size)
        return failed("did not make", "the file came to more than the viewer reads", true);
    // An IFF picture's colour cycles go after the body where its registers are the same, and
    // only where the file still fits the viewer's buffer.
    if (const std::vector<uint8_t> cycles = cycle_chunks(picture_file); !cycles.empty()) {
        const int count = cycle_count(cycles);
        const std::string ranges = std::to_string(count) + (count == 1 ? " colour cycle" : " colour cycles");
        if (!order_kept)
            made.notes.push_back("its " + ranges + " dropped, as its palette's order was not kept");
        else if (made.file.size() + cycles.size() > picture_buffer_size)
            made.notes.push_back("its " + ranges + " dropped, as the file has no room for them");
        else
            append_chunks(made.file, cycles);
    }
    return made;
}

conversion read_and_convert(input_file& input, const make_options& options, const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!input.read(bytes, error)) return failed("cannot read", error);
    // With one palette for the folder, only the bytes whose colours it holds.
    if (options.shared_palette) {
        const auto counted = options.counted.find(input.name());
        if (counted == options.counted.end() || counted->second != picture_hash(bytes))
            return failed("cannot read", "it changed after its colours were counted for the one palette");
    }
    return convert_picture(bytes, options, source, input.name());
}
