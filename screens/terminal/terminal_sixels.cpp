#include "screens/terminal/terminal_sixels.hpp"

#include <sixel.h>

#include <vector>

#include "common/dac_colour.hpp"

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
    std::vector<unsigned char> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
    unsigned char* out = indices.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = vga.frame + (2L * y + 1) * frame_height / (2L * height) * frame_width;
        for (int x = 0; x < width; ++x) *out++ = row[(2L * x + 1) * frame_width / (2L * width)];
    }
    unsigned char palette[dac_registers * 3];
    for (int i = 0; i < dac_registers * 3; ++i) palette[i] = dac_component_8bit(vga.dac[i]);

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
