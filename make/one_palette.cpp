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
#include "make/reading.hpp"

namespace {

struct attr_deleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct histogram_deleter {
    void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct image_deleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct result_deleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

bool failed(std::string& error, liq_error code)
{
    error = "libimagequant failed (error " + std::to_string(int(code)) + ")";
    return false;
}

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
            const uint32_t dac = uint32_t(c[0] >> 2) << 12 | uint32_t(c[1] >> 2) << 6 | uint32_t(c[2] >> 2);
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
    const std::unique_ptr<liq_attr, attr_deleter> attr(liq_attr_create());
    if (!attr) return failed(error, LIQ_OUT_OF_MEMORY);
    // As for one picture (colours.cpp): in the DAC's 6 bits, on one thread.
    liq_set_min_posterization(attr.get(), dropped_bits);
    omp_set_num_threads(1);
    liq_set_speed(attr.get(), quantising_speed);
    liq_set_max_colors(attr.get(), int(free.size()));
    const std::unique_ptr<liq_histogram, histogram_deleter> histogram(liq_histogram_create(attr.get()));
    if (!histogram) return failed(error, LIQ_OUT_OF_MEMORY);
    bool bars = false;
    for (const fitted_picture& p : pictures) {
        const std::unique_ptr<liq_image, image_deleter> image(
            liq_image_create_rgba(attr.get(), p.colours.data(), frame_width, frame_height, 0));
        if (!image) return failed(error, LIQ_OUT_OF_MEMORY);
        if (!p.clear.empty()) {
            std::vector<uint8_t> importance(frame_size);
            for (size_t i = 0; i < frame_size; ++i) importance[i] = p.clear[i] ? 0 : 255;
            liq_image_set_importance_map(image.get(), importance.data(), importance.size(), LIQ_COPY_PIXELS);
        }
        if (const liq_error code = liq_histogram_add_image(histogram.get(), attr.get(), image.get()); code != LIQ_OK)
            return failed(error, code);
        bars = bars || p.bars();
    }
    if (bars) liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0xFF}, 0);
    liq_result* made = nullptr;
    if (const liq_error code = liq_histogram_quantize(histogram.get(), attr.get(), &made); code != LIQ_OK)
        return failed(error, code);
    const std::unique_ptr<liq_result, result_deleter> result(made);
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
    std::vector<uint8_t> free;
    for (int r = 0; r < 256; ++r)
        if (plan.usable[r] && !plan.fixed[r]) free.push_back(uint8_t(r));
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
