#include "screens/terminal/terminal_sixels.hpp"

#include <sixel.h>

#include <new>
#include <vector>

#include "screens/scaler.hpp"
#include "screens/screen_rgb.hpp"

namespace {

extern "C" int appended(char* data, int size, void* text)
{
    static_cast<std::string*>(text)->append(data, static_cast<size_t>(size));
    return size;
}

} // namespace

std::string sixel_drawing(const vga_state& vga, int width, int height)
{
    // The frame's indices scaled: a sixel image holds 256 colours, as the DAC does.
    std::vector<uint8_t> indices;
    try {
        indices = scaled_indices(vga, width, height);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint32_t colours[dac_registers];
    dac_colours(vga, colours);
    unsigned char palette[dac_registers * 3];
    for (int i = 0; i < dac_registers; ++i)
        for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<unsigned char>(colours[i] >> (16 - 8 * c));

    std::string text;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    SIXELSTATUS status = sixel_output_new(&output, appended, &text, nullptr);
    if (SIXEL_SUCCEEDED(status)) status = sixel_dither_new(&dither, dac_registers, nullptr);
    if (SIXEL_SUCCEEDED(status)) {
        sixel_dither_set_palette(dither, palette);
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        status = sixel_encode(indices.data(), width, height, 8, dither, output);
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    return SIXEL_SUCCEEDED(status) ? text : std::string();
}
