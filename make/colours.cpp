#include "make/colours.hpp"

#include <libimagequant.h>
#include <omp.h>

#include <limits.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "common/dac_colour.hpp"

namespace {

constexpr int palette_colours = 256;
// The DAC keeps 6 of each component's 8 bits, so colours are chosen with the two low bits
// posterized away. libimagequant then gives each component as the DAC shows it, the top
// bits repeated in the low ones.
constexpr int dropped_bits = 2;
// Speed 1 (slowest) to 10. On one thread, 5 is the fastest that still guides the dithering by
// the picture's edges and noise (libimagequant's dither map): on photographs its colours come
// as close to the picture as pngquant's do when held to the same 6 bits, where at 6 to 8 they
// are up to 3.2 dB further off.
constexpr int quantising_speed = 5;

struct attr_deleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct image_deleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct result_deleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

uint8_t six_bits(uint8_t component)
{
    return static_cast<uint8_t>((component * 63 + 127) / 255);
}

bool exact_in_dac(uint8_t component)
{
    return dac_component_8bit(component >> 2) == component;
}

// For each pixel of screen, the register among the first count of dac whose colour, as the DAC
// shows it, is nearest in red, green and blue.
std::vector<uint8_t> nearest_registers(const rgba_screen& screen, const dac_table& dac, unsigned count)
{
    int shown[3][palette_colours];
    for (unsigned r = 0; r < count; ++r)
        for (int c = 0; c < 3; ++c) shown[c][r] = dac_component_8bit(dac[r * 3 + c]);
    std::vector<uint8_t> registers(frame_size);
    for (size_t i = 0; i < frame_size; ++i) {
        const uint8_t* pixel = screen.data() + i * 4;
        // The distance (at most 3 x 255 x 255, under 2^18) above the register number, so that
        // the smallest of these numbers is the nearest register, the lowest of equals.
        int best = INT_MAX;
        for (unsigned r = 0; r < count; ++r) {
            const int red = shown[0][r] - pixel[0], green = shown[1][r] - pixel[1], blue = shown[2][r] - pixel[2];
            best = std::min(best, int((red * red + green * green + blue * blue) << 8 | r));
        }
        registers[i] = static_cast<uint8_t>(best & 0xFF);
    }
    return registers;
}

bool failed(std::string& error, liq_error code)
{
    error = "libimagequant failed (error " + std::to_string(int(code)) + ")";
    return false;
}

} // namespace

std::optional<indexed_screen> kept_palette(const AVFrame& picture)
{
    if (picture.format != AV_PIX_FMT_PAL8 || picture.width != frame_width || picture.height != frame_height)
        return std::nullopt;
    indexed_screen kept;
    std::vector<uint8_t> pixels(frame_size);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            pixels[y * frame_width + x] = picture.data[0][y * picture.linesize[0] + x];

    // The palette is 256 native-endian words of alpha, red, green and blue. Registers that
    // no pixel uses are rounded to the DAC; the ones in use must be opaque and exact.
    bool used[palette_colours] = {};
    for (const uint8_t p : pixels) used[p] = true;
    for (int r = 0; r < palette_colours; ++r) {
        uint32_t argb;
        __builtin_memcpy(&argb, picture.data[1] + r * 4, sizeof argb);
        const uint8_t rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        const bool exact = argb >> 24 == 0xFF && exact_in_dac(rgb[0]) && exact_in_dac(rgb[1]) && exact_in_dac(rgb[2]);
        if (used[r] && !exact) return std::nullopt;
        for (int c = 0; c < 3; ++c) kept.dac[r * 3 + c] = six_bits(rgb[c]);
    }
    kept.versions.push_back(std::move(pixels));
    return kept;
}

std::optional<indexed_screen> exact_colours(const rgba_screen& screen, int& merged)
{
    // Each colour (red, green, blue; the screen is opaque) and each DAC colour in the order
    // of their first pixels.
    std::unordered_map<uint32_t, uint8_t> register_of_colour, register_of_dac;
    indexed_screen exact;
    std::vector<uint8_t> pixels(frame_size);
    for (size_t i = 0; i < frame_size; ++i) {
        const uint8_t* p = screen.data() + i * 4;
        const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        auto known = register_of_colour.find(colour);
        if (known == register_of_colour.end()) {
            if (register_of_colour.size() == palette_colours) return std::nullopt;
            // The DAC value that the viewer itself makes of an 8-bit component: its top 6
            // bits. Palettes of 6-bit values times 4, as MS-DOS programs wrote them, and of
            // 6-bit values with their top bits repeated, both keep every level.
            const uint8_t dac[3] = {uint8_t(p[0] >> 2), uint8_t(p[1] >> 2), uint8_t(p[2] >> 2)};
            const uint32_t dac_colour = uint32_t{dac[0]} << 16 | uint32_t{dac[1]} << 8 | dac[2];
            const auto [at, added] =
                register_of_dac.try_emplace(dac_colour, static_cast<uint8_t>(register_of_dac.size()));
            if (added) std::copy_n(dac, 3, exact.dac.begin() + at->second * 3);
            known = register_of_colour.emplace(colour, at->second).first;
        }
        pixels[i] = known->second;
    }
    merged = static_cast<int>(register_of_colour.size() - register_of_dac.size());
    exact.versions.push_back(std::move(pixels));
    return exact;
}

bool quantise(const rgba_screen& screen, bool dither, bool keep_black, indexed_screen& result, std::string& error)
{
    const std::unique_ptr<liq_attr, attr_deleter> attr(liq_attr_create());
    if (!attr) return failed(error, LIQ_OUT_OF_MEMORY);
    liq_set_min_posterization(attr.get(), dropped_bits);
    // One thread: for a screen of 64,000 pixels libimagequant's OpenMP threads, one for each
    // core, took 3 to 7 times the processor time and did not shorten a run. Set before the
    // speed, whose steps depend on the number of threads.
    omp_set_num_threads(1);
    liq_set_speed(attr.get(), quantising_speed);
    const std::unique_ptr<liq_image, image_deleter> image(
        liq_image_create_rgba(attr.get(), screen.data(), frame_width, frame_height, 0));
    if (!image) return failed(error, LIQ_OUT_OF_MEMORY);
    if (keep_black) liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 0xFF});

    liq_result* made = nullptr;
    if (const liq_error code = liq_image_quantize(image.get(), attr.get(), &made); code != LIQ_OK)
        return failed(error, code);
    const std::unique_ptr<liq_result, result_deleter> quantised(made);
    liq_set_dithering_level(quantised.get(), dither ? 1.0f : 0.0f);
    std::vector<uint8_t> remapped(frame_size);
    if (const liq_error code = liq_write_remapped_image(quantised.get(), image.get(), remapped.data(), remapped.size());
        code != LIQ_OK)
        return failed(error, code);

    // The palette as the remap left it, which may have refined it.
    const liq_palette* palette = liq_get_palette(quantised.get());
    result.dac = {};
    for (unsigned r = 0; r < palette->count; ++r) {
        result.dac[r * 3] = six_bits(palette->entries[r].r);
        result.dac[r * 3 + 1] = six_bits(palette->entries[r].g);
        result.dac[r * 3 + 2] = six_bits(palette->entries[r].b);
    }
    result.colours = palette->count;
    result.versions.clear();
    result.versions.push_back(std::move(remapped));
    return true;
}

void add_undithered(const rgba_screen& screen, indexed_screen& result)
{
    // In the same palette: libimagequant's own remap would refine the palette again, for
    // itself alone.
    result.versions.push_back(nearest_registers(screen, result.dac, result.colours));
}
