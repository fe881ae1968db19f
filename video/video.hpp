// The video BIOS (INT 10h) services and the mode 13h frame, as the viewer uses them.
// Declared here once; platform/msdos implements them with the BIOS and the VGA itself, vga/
// with a VGA held in memory for the hosted platform and the web.
#pragma once

#include <stdint.h>

// Mode 13h: 320 x 200 pixels, one byte each, every byte a DAC register number.
inline constexpr uint8_t mode_13h = 0x13;
inline constexpr uint16_t frame_width = 320;
inline constexpr uint16_t frame_height = 200;
// The bytes that show; the 64 KiB window at A000h goes on past them, showing nothing.
inline constexpr uint16_t frame_size = frame_width * frame_height;

// The DAC: 256 registers of red, green and blue, 6 bits each.
inline constexpr uint16_t dac_registers = 256;
inline constexpr uint16_t dac_table_size = dac_registers * 3;

// INT 10h function 12h, BL = 31h: AL = 00h makes every later mode set load the default palette.
inline constexpr uint8_t default_palette_loading_on = 0x00;

// INT 10h function 00h: sets the mode; mode 13h clears the frame and, while default palette
// loading is on, loads the default palette.
void bios_set_video_mode(uint8_t mode);

// INT 10h function 10h, subfunction 12h: registers first .. first + count - 1 take the colours
// of table, three bytes (red, green, blue, 0 to 63) a register.
void bios_set_dac_block(uint8_t first, uint16_t count, const uint8_t* table);

// INT 10h function 12h, BL = 31h: default palette loading during mode set.
void bios_default_palette_loading(uint8_t setting);

// The frame at segment A000h. Both write bytes offset, offset + 1, ... in increasing order;
// offset + count stays within the 64 KiB window.
void vga_frame_fill(uint16_t offset, uint8_t value, uint16_t count);
void vga_frame_copy(uint16_t offset, const uint8_t* source, uint16_t count);
