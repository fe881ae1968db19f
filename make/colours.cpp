#include "make/colours.hpp"

#include <libimagequant.h>
#include <omp.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "common/dac_colour.hpp"
#include "make/quantiser.hpp"
#include "vga/default_palette.hpp"

namespace {

constexpr int palette_colours = 256;

// The 6-bit DAC value that the DAC shows nearest an 8-bit component: v x 63 / 255 rounded,
// or a value beside it that is nearer, as the DAC shows v as v << 2 | v >> 4 (of two as near,
// the rounded one).
uint8_t nearest_level(uint8_t component)
{
    const auto off = [&](int v) { return std::abs(dac_component_8bit(uint8_t(v)) - component); };
    int best = (component * 63 + 127) / 255;
    for (const int v : {best - 1, best + 1})
        if (v >= 0 && v <= 63 && off(v) < off(best)) best = v;
    return uint8_t(best);
}

uint32_t dac_colour_at(const dac_table& dac, int r)
{
    return uint32_t(dac[r * 3]) << 12 | uint32_t(dac[r * 3 + 1]) << 6 | uint32_t(dac[r * 3 + 2]);
}

bool clear_at(const fitted_picture& fitted, size_t i)
{
    return !fitted.clear.empty() && fitted.clear[i];
}

// For each pixel of the screen, the register among registers whose colour, as the DAC shows
// it, is nearest the pixel's own in red, green and blue, so that a colour that a register
// shows exactly takes it; the transparent ones the plan's transparent register. Each register
// takes the colours of one convex cell, so that along a straight run of colours none comes back.
std::vector<uint8_t> nearest_registers(const fitted_picture& fitted, const register_plan& plan, const dac_table& dac,
                                       const std::vector<uint8_t>& registers)
{
    std::vector<uint8_t> result(frame_size);
    for (size_t i = 0; i < frame_size; ++i) {
        if (clear_at(fitted, i)) {
            result[i] = uint8_t(plan.transparent);
            continue;
        }
        const uint8_t* pixel = fitted.colours.data() + i * 4;
        // The distance (at most 3 x 255 x 255, under 2^18) above the index, so that the
        // smallest of these numbers is the nearest register, the first of equals.
        int best = INT_MAX;
        for (size_t k = 0; k < registers.size(); ++k) {
            const int r = registers[k] * 3, dr = dac_component_8bit(dac[r]) - pixel[0],
                      dg = dac_component_8bit(dac[r + 1]) - pixel[1], db = dac_component_8bit(dac[r + 2]) - pixel[2];
            best = std::min(best, (dr * dr + dg * dg + db * db) << 8 | int(k));
        }
        result[i] = registers[best & 0xFF];
    }
    return result;
}

// Pixels whose nearest DAC colour (each component the 6-bit value shown nearest it) a register
// of registers holds take that register, whatever the dithering around them brought them: the
// DAC shows no colour nearer them. So flat areas of such colours stay flat, edges and all,
// however libimagequant spreads the error of other colours; and where the palette holds each
// step of a gradient, no dithering adds its noise to the steps of the DAC's 6 bits.
void keep_held_colours(const fitted_picture& fitted, const dac_table& dac, const std::vector<uint8_t>& registers,
                       std::vector<uint8_t>& pixels)
{
    std::unordered_map<uint32_t, uint8_t> held;
    for (const uint8_t r : registers) held.try_emplace(dac_colour_at(dac, r), r);
    for (size_t i = 0; i < frame_size; ++i) {
        if (clear_at(fitted, i)) continue;
        const uint8_t* p = fitted.colours.data() + i * 4;
        const uint32_t nearest =
            uint32_t(nearest_level(p[0])) << 12 | uint32_t(nearest_level(p[1])) << 6 | nearest_level(p[2]);
        const auto found = held.find(nearest);
        if (found != held.end()) pixels[i] = found->second;
    }
}

// Of registers, the one whose colour is nearest black, the first of equals.
uint8_t nearest_to_black(const dac_table& dac, const std::vector<uint8_t>& registers)
{
    uint8_t best = registers.front();
    int least = INT_MAX;
    for (const uint8_t r : registers) {
        const int level = dac[r * 3] * dac[r * 3] + dac[r * 3 + 1] * dac[r * 3 + 1] + dac[r * 3 + 2] * dac[r * 3 + 2];
        if (level < least) least = level, best = r;
    }
    return best;
}

liq_color shown_colour(const dac_table& dac, int r)
{
    return {dac_component_8bit(dac[r * 3]), dac_component_8bit(dac[r * 3 + 1]), dac_component_8bit(dac[r * 3 + 2]),
            0xFF};
}

} // namespace

uint32_t dac_colour_of(const uint8_t* pixel)
{
    return uint32_t(pixel[0] >> 2) << 12 | uint32_t(pixel[1] >> 2) << 6 | uint32_t(pixel[2] >> 2);
}

std::vector<uint8_t> free_registers(const register_plan& plan)
{
    std::vector<uint8_t> free;
    for (int r = 0; r < palette_colours; ++r)
        if (plan.usable[r] && !plan.fixed[r]) free.push_back(uint8_t(r));
    return free;
}

register_plan plan_registers(const make_options& options)
{
    register_plan plan;
    plan.usable.fill(true);
    const bool reserving = options.reserve_first >= 0;
    if (options.shared_palette) {
        plan.dac = *options.shared_palette;
        plan.fixed.fill(true);
        plan.given = true;
        for (int r = options.reserve_first; reserving && r <= options.reserve_last; ++r) plan.usable[r] = false;
        if (options.transparent >= 0) plan.usable[options.transparent] = false;
        plan.transparent = options.transparent;
        return plan;
    }
    const std::optional<dac_table>& palette = options.palette_colours;
    if (palette && !reserving) {
        plan.dac = *palette;
        plan.fixed.fill(true);
        plan.given = true;
        // The registers past the palette's own entries stay black, and no pixel takes them.
        for (int r = options.palette_entries; r < palette_colours; ++r) plan.usable[r] = false;
    }
    if (reserving) {
        for (int r = options.reserve_first; r <= options.reserve_last; ++r) {
            plan.fixed[r] = true;
            plan.usable[r] = false;
            for (int c = 0; c < 3; ++c) plan.dac[r * 3 + c] = palette ? (*palette)[r * 3 + c] : vga_default_palette[r * 3 + c];
        }
    }
    if (options.transparent >= 0) {
        const int t = options.transparent;
        plan.transparent = t;
        plan.usable[t] = false;
        // Its colour is the given palette's, a reserved one's, or black.
        if (!plan.fixed[t]) {
            plan.fixed[t] = true;
            for (int c = 0; c < 3; ++c) plan.dac[t * 3 + c] = palette ? (*palette)[t * 3 + c] : 0;
        }
    }
    return plan;
}

std::optional<indexed_screen> kept_order(const fitted_picture& fitted, const register_plan& plan)
{
    if (fitted.indices.empty() || fitted.how == sampling::filtered || plan.given) return std::nullopt;
    for (int r = 0; r < palette_colours; ++r)
        if (plan.fixed[r] && r != plan.transparent) return std::nullopt;
    const fit_geometry& g = fitted.place;

    // The entries in use: opaque ones, whose colours the DAC must show apart (unless they
    // are the same colour), and transparent ones, shown as black; with a transparent register
    // given, their pixels move to it, which the picture's opaque pixels must leave free.
    bool used[palette_colours] = {};
    for (const uint8_t i : fitted.indices) used[i] = true;
    indexed_screen kept;
    uint8_t register_of_entry[palette_colours];
    std::unordered_map<uint32_t, uint32_t> colour_of_dac;
    for (int r = 0; r < palette_colours; ++r) {
        const uint32_t argb = fitted.palette[r];
        const uint8_t alpha = uint8_t(argb >> 24);
        const uint8_t rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        for (int c = 0; c < 3; ++c) kept.dac[r * 3 + c] = uint8_t(rgb[c] >> 2);
        register_of_entry[r] = uint8_t(r);
        if (!used[r]) continue;
        if (alpha == 0xFF) {
            if (r == plan.transparent) return std::nullopt;
            const auto [at, added] = colour_of_dac.try_emplace(dac_colour_at(kept.dac, r), argb & 0xFFFFFF);
            if (!added && at->second != (argb & 0xFFFFFF)) return std::nullopt;
        } else if (alpha < 128) {
            std::fill_n(kept.dac.begin() + r * 3, 3, 0);
            if (plan.transparent >= 0) register_of_entry[r] = uint8_t(plan.transparent);
        } else {
            return std::nullopt;
        }
    }
    if (plan.transparent >= 0) std::copy_n(plan.dac.begin() + plan.transparent * 3, 3, kept.dac.begin() + plan.transparent * 3);

    // The bars, where there are any, take a black register: one in use, else an unused one
    // made black.
    std::vector<uint8_t> pixels(frame_size);
    if (fitted.bars()) {
        int black = -1;
        for (int r = 0; r < palette_colours && black < 0; ++r)
            if (used[r] && r != plan.transparent && dac_colour_at(kept.dac, r) == 0) black = r;
        for (int r = 0; r < palette_colours && black < 0; ++r)
            if (!used[r] && r != plan.transparent) black = r;
        if (black < 0) return std::nullopt;
        std::fill_n(kept.dac.begin() + black * 3, 3, 0);
        std::fill(pixels.begin(), pixels.end(), uint8_t(black));
    }
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            pixels[size_t(g.top + y) * frame_width + g.left + x] = register_of_entry[fitted.indices[size_t(y) * g.width + x]];
    kept.versions.push_back(std::move(pixels));
    return kept;
}

std::optional<indexed_screen> exact_colours(const fitted_picture& fitted, const register_plan& plan, int& merged,
                                            int& colours)
{
    const std::vector<uint8_t> free = free_registers(plan);
    // Each colour (red, green, blue; the screen is opaque) and each DAC colour in the order
    // of their first pixels.
    std::unordered_map<uint32_t, uint8_t> register_of_colour, register_of_dac;
    indexed_screen exact;
    exact.dac = plan.dac;
    std::vector<uint8_t> pixels(frame_size);
    bool fits = true;
    for (size_t i = 0; i < frame_size; ++i) {
        if (clear_at(fitted, i)) {
            pixels[i] = uint8_t(plan.transparent);
            continue;
        }
        const uint8_t* p = fitted.colours.data() + i * 4;
        const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        auto known = register_of_colour.find(colour);
        if (known == register_of_colour.end()) {
            if (!fits || register_of_colour.size() >= 65536) {
                register_of_colour.emplace(colour, 0);
                continue;
            }
            const auto [at, added] = register_of_dac.try_emplace(dac_colour_of(p), uint8_t(0));
            if (added) {
                if (register_of_dac.size() > free.size()) {
                    fits = false;
                    register_of_colour.emplace(colour, 0);
                    continue;
                }
                at->second = free[register_of_dac.size() - 1];
                for (int c = 0; c < 3; ++c) exact.dac[at->second * 3 + c] = uint8_t(p[c] >> 2);
            }
            known = register_of_colour.emplace(colour, at->second).first;
        }
        pixels[i] = known->second;
    }
    colours = static_cast<int>(register_of_colour.size());
    if (!fits) return std::nullopt;
    merged = static_cast<int>(register_of_colour.size() - register_of_dac.size());
    for (const auto& [dac, r] : register_of_dac) exact.registers.push_back(r);
    std::sort(exact.registers.begin(), exact.registers.end());
    exact.versions.push_back(std::move(pixels));
    return exact;
}

bool quantise(const fitted_picture& fitted, const register_plan& plan, bool dither, indexed_screen& result,
              std::string& error)
{
    const std::vector<uint8_t> free = free_registers(plan);
    // With no register free, the pixels are mapped to the fixed usable ones: those are given
    // to libimagequant as its only colours, each distinct one once.
    std::vector<uint8_t> targets;
    if (free.empty()) {
        std::unordered_set<uint32_t> seen;
        for (int r = 0; r < palette_colours; ++r)
            if (plan.usable[r] && seen.insert(dac_colour_at(plan.dac, r)).second) targets.push_back(uint8_t(r));
        if (targets.empty()) {
            error = "no register is left for the picture's colours";
            return false;
        }
    }
    const liq_attr_pointer attr(liq_attr_create());
    if (!attr) return liq_failed(error, LIQ_OUT_OF_MEMORY);
    liq_set_min_posterization(attr.get(), dropped_bits);
    // One thread: for a screen of 64,000 pixels libimagequant's OpenMP threads, one for each
    // core, took 3 to 7 times the processor time and did not shorten a run. Set before the
    // speed, whose steps depend on the number of threads.
    omp_set_num_threads(1);
    liq_set_speed(attr.get(), quantising_speed);
    // Where there are bars, one free register is kept for their black.
    const bool own_black = free.size() > 2 && fitted.bars();
    const int most = int(free.empty() ? targets.size() : free.size() - own_black);
    if (most >= 2) liq_set_max_colors(attr.get(), most);
    // Only the picture's place on the screen is quantised, without the bars: those take a
    // black register of their own.
    const fit_geometry& g = fitted.place;
    const size_t place_size = size_t(g.width) * g.height;
    // libimagequant reads the rows, though its interface does not say so.
    std::vector<void*> rows(g.height);
    for (int y = 0; y < g.height; ++y)
        rows[y] = const_cast<uint8_t*>(fitted.colours.data()) + (size_t(g.top + y) * frame_width + g.left) * 4;
    const liq_image_pointer image(
        liq_image_create_rgba_rows(attr.get(), rows.data(), g.width, g.height, 0));
    if (!image) return liq_failed(error, LIQ_OUT_OF_MEMORY);
    for (const uint8_t r : targets) liq_image_add_fixed_color(image.get(), shown_colour(plan.dac, r));
    const auto screen_index = [&](size_t i) { return (g.top + i / g.width) * frame_width + g.left + i % g.width; };
    if (!fitted.clear.empty()) {
        // Transparent pixels count for nothing in the choice of colours.
        std::vector<uint8_t> importance(place_size);
        for (size_t i = 0; i < place_size; ++i) importance[i] = clear_at(fitted, screen_index(i)) ? 0 : 255;
        liq_image_set_importance_map(image.get(), importance.data(), importance.size(), LIQ_COPY_PIXELS);
    }

    liq_result* made = nullptr;
    if (const liq_error code = liq_image_quantize(image.get(), attr.get(), &made); code != LIQ_OK)
        return liq_failed(error, code);
    const liq_result_pointer quantised(made);
    liq_set_dithering_level(quantised.get(), dither ? 1.0f : 0.0f);
    std::vector<uint8_t> place(place_size);
    if (const liq_error code = liq_write_remapped_image(quantised.get(), image.get(), place.data(), place.size());
        code != LIQ_OK)
        return liq_failed(error, code);

    // The palette as the remap left it, which may have refined it: each entry into a free
    // register, or where the fixed ones were its colours, the register of that colour.
    const liq_palette* palette = liq_get_palette(quantised.get());
    result.dac = plan.dac;
    uint8_t register_of_entry[palette_colours] = {};
    std::unordered_map<uint32_t, uint8_t> target_of_colour;
    for (const uint8_t r : targets) target_of_colour.emplace(dac_colour_at(plan.dac, r), r);
    for (unsigned e = 0; e < palette->count; ++e) {
        const uint8_t shown[4] = {palette->entries[e].r, palette->entries[e].g, palette->entries[e].b, 0xFF};
        if (free.empty()) {
            const auto found = target_of_colour.find(dac_colour_of(shown));
            register_of_entry[e] = found != target_of_colour.end() ? found->second : targets.front();
        } else {
            // libimagequant makes at least 2 colours, where only 1 register may be free.
            register_of_entry[e] = free[std::min<size_t>(e, free.size() - 1)];
            if (e < free.size())
                for (int c = 0; c < 3; ++c) result.dac[free[e] * 3 + c] = uint8_t(shown[c] >> 2);
        }
    }
    result.registers.clear();
    for (unsigned e = 0; e < palette->count; ++e) result.registers.push_back(register_of_entry[e]);
    if (own_black) {
        std::fill_n(result.dac.begin() + free.back() * 3, 3, 0);
        result.registers.push_back(free.back());
    }
    std::sort(result.registers.begin(), result.registers.end());
    result.registers.erase(std::unique(result.registers.begin(), result.registers.end()), result.registers.end());
    // Undithered, each pixel takes the register whose shown colour is nearest its own (the
    // bars the nearest black, which is black where any is free), whatever libimagequant's own
    // remap does.
    if (!dither) {
        result.versions.assign(1, nearest_registers(fitted, plan, result.dac, result.registers));
        return true;
    }
    // The bars take the register nearest black, which is black where any is free.
    std::vector<uint8_t> remapped(frame_size);
    if (fitted.bars()) {
        std::fill(remapped.begin(), remapped.end(), nearest_to_black(result.dac, result.registers));
    }
    for (size_t i = 0; i < place_size; ++i) remapped[screen_index(i)] = register_of_entry[place[i]];
    for (size_t i = 0; i < frame_size; ++i)
        if (clear_at(fitted, i)) remapped[i] = uint8_t(plan.transparent);
    if (free.empty() && targets.size() < 2)
        for (size_t i = 0; i < frame_size; ++i)
            if (!clear_at(fitted, i)) remapped[i] = targets.front();
    keep_held_colours(fitted, result.dac, result.registers, remapped);
    result.versions.clear();
    result.versions.push_back(std::move(remapped));
    return true;
}

void add_undithered(const fitted_picture& fitted, const register_plan& plan, indexed_screen& result)
{
    // In the same palette: libimagequant's own remap would refine the palette again, for
    // itself alone.
    result.versions.push_back(nearest_registers(fitted, plan, result.dac, result.registers));
}
