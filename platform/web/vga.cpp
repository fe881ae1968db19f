// The video BIOS over the VGA in web_vga, as the hosted build keeps it: only mode 13h has a
// frame and a palette; a set of another mode records its number.
#include "platform/hosted/default_palette.hpp"
#include "platform/web/web.hpp"

namespace {

constexpr uint8_t text_mode = 0x03;
constexpr uint8_t dac_component_mask = 0x3F;
constexpr uint32_t window_size = sizeof web_vga.frame;

} // namespace

// A machine just switched on: text mode, default palette loading on.
web_vga_state web_vga = {text_mode, 1, {}, {}};

void bios_set_video_mode(uint8_t mode)
{
    web_vga.mode = mode;
    if (mode == mode_13h) {
        __builtin_memset(web_vga.frame, 0, sizeof web_vga.frame);
        if (web_vga.default_palette_loading) __builtin_memcpy(web_vga.dac, vga_default_palette, sizeof web_vga.dac);
    }
    seen_mode_set(mode);
}

void bios_set_dac_block(uint8_t first, uint16_t count, const uint8_t* table)
{
    // Registers past 255 do not exist; the DAC keeps the low 6 bits of each component.
    if (count > dac_registers - first) count = static_cast<uint16_t>(dac_registers - first);
    for (uint16_t i = 0; i < count * 3u; ++i) web_vga.dac[first * 3 + i] = table[i] & dac_component_mask;
    seen_dac_set(first, count, table);
}

void bios_default_palette_loading(uint8_t setting)
{
    web_vga.default_palette_loading = setting == default_palette_loading_on;
    seen_palette_loading_set(setting);
}

uint8_t bios_get_video_mode()
{
    return web_vga.mode;
}

// A write that would run past the 64 KiB window is cut at its end.
void vga_frame_fill(uint16_t offset, uint8_t value, uint16_t count)
{
    if (count > window_size - offset) count = static_cast<uint16_t>(window_size - offset);
    __builtin_memset(web_vga.frame + offset, value, count);
    seen_frame_written(offset, count);
}

void vga_frame_copy(uint16_t offset, const uint8_t* source, uint16_t count)
{
    if (count > window_size - offset) count = static_cast<uint16_t>(window_size - offset);
    __builtin_memcpy(web_vga.frame + offset, source, count);
    seen_frame_written(offset, count);
}
