#include "screens/screen_rgb.hpp"

#include "common/dac_colour.hpp"

void dac_colours(const vga_state& vga, uint32_t (&colours)[dac_registers])
{
    for (uint16_t i = 0; i < dac_registers; ++i) {
        const uint8_t* dac = vga.dac + i * 3;
        colours[i] = uint32_t{dac_component_8bit(dac[0])} << 16 | uint32_t{dac_component_8bit(dac[1])} << 8 |
                     dac_component_8bit(dac[2]);
    }
}

std::vector<uint8_t> frame_rgb(const vga_state& vga)
{
    uint8_t colours[dac_table_size];
    for (int i = 0; i < dac_table_size; ++i) colours[i] = dac_component_8bit(vga.dac[i]);
    std::vector<uint8_t> rgb(size_t{frame_size} * rgb_bytes);
    for (size_t i = 0; i < frame_size; ++i)
        for (int c = 0; c < rgb_bytes; ++c) rgb[i * rgb_bytes + c] = colours[vga.frame[i] * 3 + c];
    return rgb;
}
