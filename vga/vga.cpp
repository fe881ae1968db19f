// The video BIOS over the VGA in memory_vga. Built for the hosted platform and, with no C
// library, for the web: the block writes are the compiler's builtins.
#include "vga/vga.hpp"

#include "platform/observer.hpp"
#include "vga/default_palette.hpp"

vga_state memory_vga;

namespace {

constexpr uint8_t dac_component_mask = 0x3F;

// Most runs of a picture are a few bytes long, and a call of memcpy or memset costs more than
// the bytes themselves: a block of up to 16 bytes is written as two stores of 1, 2, 4 or 8
// bytes, which overlap where the block is not twice their size.
template <typename T> [[gnu::always_inline]] inline T load(const uint8_t* from)
{
    T value;
    __builtin_memcpy(&value, from, sizeof value);
    return value;
}

template <typename T> [[gnu::always_inline]] inline void store_pair(uint8_t* to, T first, T last, uint16_t count)
{
    __builtin_memcpy(to, &first, sizeof first);
    __builtin_memcpy(to + count - sizeof last, &last, sizeof last);
}

constexpr uint16_t small_block = 16;

[[gnu::always_inline]] inline void copy_block(uint8_t* to, const uint8_t* from, uint16_t count)
{
    // Literal runs of one byte are the commonest of all.
    if (count == 1) *to = *from;
    else if (count > small_block) __builtin_memcpy(to, from, count);
    else if (count >= 4) {
        if (count >= 8) store_pair(to, load<uint64_t>(from), load<uint64_t>(from + count - 8), count);
        else store_pair(to, load<uint32_t>(from), load<uint32_t>(from + count - 4), count);
    } else if (count >= 2) store_pair(to, load<uint16_t>(from), load<uint16_t>(from + count - 2), count);
}

[[gnu::always_inline]] inline void fill_block(uint8_t* to, uint8_t value, uint16_t count)
{
    const uint64_t pattern = value * 0x0101010101010101u;
    if (count > small_block) __builtin_memset(to, value, count);
    else if (count >= 4) {
        if (count >= 8) store_pair(to, pattern, pattern, count);
        else store_pair(to, uint32_t(pattern), uint32_t(pattern), count);
    } else if (count >= 2) store_pair(to, uint16_t(pattern), uint16_t(pattern), count);
    else if (count == 1) *to = value;
}

} // namespace

void bios_set_video_mode(uint8_t mode)
{
    memory_vga.mode = mode;
    if (mode == mode_13h) {
        __builtin_memset(memory_vga.frame, 0, sizeof memory_vga.frame);
        if (memory_vga.default_palette_loading)
            __builtin_memcpy(memory_vga.dac, vga_default_palette, sizeof memory_vga.dac);
    }
    if (service_watcher) service_watcher->mode_set(mode);
}

void bios_set_dac_block(uint8_t first, uint16_t count, const uint8_t* table)
{
    // Registers past 255 do not exist; the DAC keeps the low 6 bits of each component.
    if (count > dac_registers - first) count = static_cast<uint16_t>(dac_registers - first);
    for (uint16_t i = 0; i < count * 3u; ++i)
        memory_vga.dac[first * 3 + i] = table[i] & dac_component_mask;
    if (service_watcher) service_watcher->dac_set(first, count, table);
}

void bios_default_palette_loading(uint8_t setting)
{
    memory_vga.default_palette_loading = setting == default_palette_loading_on;
    if (service_watcher) service_watcher->palette_loading_set(setting);
}

// A write that would run past the 64 KiB window is cut at its end.
void vga_frame_fill(uint16_t offset, uint8_t value, uint16_t count)
{
    if (count > vga_window_size - offset) count = static_cast<uint16_t>(vga_window_size - offset);
    fill_block(memory_vga.frame + offset, value, count);
    if (service_watcher) service_watcher->frame_written(offset, count);
}

void vga_frame_copy(uint16_t offset, const uint8_t* source, uint16_t count)
{
    if (count > vga_window_size - offset) count = static_cast<uint16_t>(vga_window_size - offset);
    copy_block(memory_vga.frame + offset, source, count);
    if (service_watcher) service_watcher->frame_written(offset, count);
}
