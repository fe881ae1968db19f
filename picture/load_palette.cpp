#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "video/video.hpp"

namespace {

// The upload table for a colour map that runs past the end of picture_buffer: its bytes
// there read as zero, and nothing may be written there.
uint8_t cut_colour_map[dac_table_size];

} // namespace

void load_palette(uint16_t data_start)
{
    // The part of the colour map that lies inside picture_buffer.
    uint16_t inside = 0;
    if (data_start < picture_buffer_size) {
        inside = picture_buffer_size - data_start;
        if (inside > dac_table_size) inside = dac_table_size;
    }

    // The colour map's 8-bit intensities become the DAC's 6 bits: the two low bits go.
    for (uint16_t i = 0; i < inside; ++i) picture_buffer[data_start + i] >>= 2;

    if (inside == dac_table_size) {
        bios_set_dac_block(0, dac_registers, picture_buffer + data_start);
        return;
    }
    for (uint16_t i = 0; i < dac_table_size; ++i)
        cut_colour_map[i] = i < inside ? picture_buffer[data_start + i] : 0;
    bios_set_dac_block(0, dac_registers, cut_colour_map);
}
