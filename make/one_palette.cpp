#include "make/one_palette.hpp"

#include <libimagequant.h>
#include <omp.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/escaped.hpp"
#include "make/colours.hpp"
#include "make/fitting.hpp"
#include "make/input.hpp"
#include "make/quantiser.hpp"
#include "make/reading.hpp"

namespace {

// The pictures' colours in the DAC, each given a free register in the order of their first
// pixels; false where there are more colours than free registers. Counts them in colours.
bool exact_palette(const std::vector<fitted_picture>& pictures, const std::vector<uint8_t>& free, dac_table& palette,
                   size_t& colours)
{
    std::unordered_map<uint32_t, uint8_t> register_of;
    for (const fitted_picture& p : pictures)
        for (size_t i = 0; i < frame_size; ++i) {
            if (!p.clear.empty() && p.clear[i]) continue;
            const uint8_t* c = p.colours.data() + i * 4;
            const uint32_t dac = dac_colour_of(c);
            if (register_of.count(dac)) continue;
            if (register_of.size() == free.size()) {
                colours = free.size() + 1;
                return false;
            }
            const uint8_t r = free[register_of.size()];
            register_of.emplace(dac, r);
            for (int k = 0; k < 3; ++k) palette[r * 3 + k] = uint8_t(c[k] >> 2);
        }
    colours = register_of.size();
    return true;
}

// Colours for the free registers chosen by libimagequant from all the pictures, in the DAC's
// 6 bits, black among them where a picture has bars.
bool chosen_palette(const std::vector<fitted_picture>& pictures, const std::vector<uint8_t>& free, dac_table& palette,
                    std::string& error)
{
    const liq_attr_pointer attr(liq_attr_create());
    if (!attr) return liq_failed(error, LIQ_OUT_OF_MEMORY);
    // As for one picture (colours.cpp): in the DAC's 6 bits, on one thread.
    liq_set_min_posterization(attr.get(), dropped_bits);
    omp_set_num_threads(1);
    liq_set_speed(attr.get(), quantising_speed);
    liq_set_max_colors(attr.get(), int(free.size()));
    const liq_histogram_pointer histogram(liq_histogram_create(attr.get()));
    if (!histogram) return liq_failed(error, LIQ_OUT_OF_MEMORY);
    bool bars = false;
    for (const fitted_picture& p : pictures) {
        const liq_image_pointer image(
            liq_image_create_rgba(attr.get(), p.colours.data(), frame_width, frame_height, 0));
        if (!image) return liq_failed(error, LIQ_OUT_OF_MEMORY);
        if (!p.clear.empty()) {
            std::vector<uint8_t> importance(frame_size);
            for (size_t i = 0; i < frame_size; ++i) importance[i] = p.clear[i] ? 0 : 255;
            liq_image_set_importance_map(image.get(), importance.data(), importance.size(), LIQ_COPY_PIXELS);
        }
        if (const liq_error code = liq_histogram_add_image(histogram.get(), attr.get(), image.get()); code != LIQ_OK)
            return liq_failed(error, code);
        bars = bars || p.bars();
    }
    if (bars) liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0xFF}, 0);
    liq_result* made = nullptr;
    if (const liq_error code = liq_histogram_quantize(histogram.get(), attr.get(), &made); code != LIQ_OK)
        return liq_failed(error, code);
    const liq_result_pointer result(made);
    const liq_palette* chosen = liq_get_palette(result.get());
    for (unsigned e = 0; e < chosen->count && e < free.size(); ++e) {
        palette[free[e] * 3] = uint8_t(chosen->entries[e].r >> 2);
        palette[free[e] * 3 + 1] = uint8_t(chosen->entries[e].g >> 2);
        palette[free[e] * 3 + 2] = uint8_t(chosen->entries[e].b >> 2);
    }
    return true;
}

} // namespace

bool choose_one_palette(make_options& options, std::string& told, std::string& error)
{
    const register_plan plan = plan_registers(options);
    if (plan.given) return true;
    const std::vector<uint8_t> free = free_registers(plan);
    if (free.empty()) {
        error = "no register is left for the pictures' colours";
        return false;
    }

    std::vector<fitted_picture> pictures;
    for (const std::string& name : options.pictures) {
        input_file input;
        std::vector<uint8_t> bytes;
        std::string why;
        if (input_file::names_standard_input(name) || (input.open(name, why) && !S_ISREG(input.status().st_mode))) {
            error = "\"" + escaped(name) + "\" is not a regular file, and --one-palette reads each picture twice";
            return false;
        }
        if (!why.empty()) continue;
        if (!input.read(bytes, why)) continue;
        options.counted[name] = picture_hash(bytes);
        const frame_pointer picture = read_picture(bytes, why, name);
        fitted_picture fitted;
        if (!picture || !fit_to_screen(*picture, options, fitted, why)) continue;
        fitted.indices.clear();
        pictures.push_back(std::move(fitted));
    }

    dac_table palette = plan.dac;
    size_t colours = 0;
    if (!exact_palette(pictures, free, palette, colours)) {
        if (!chosen_palette(pictures, free, palette, error)) return false;
        told = "the pictures have more than " + std::to_string(free.size()) + " colours together: " +
               std::to_string(free.size()) + " were chosen for all of them";
    }
    options.shared_palette = palette;
    return true;
}

size_t picture_hash(std::span<const uint8_t> picture_file)
{
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(picture_file.data()), picture_file.size()));
}
