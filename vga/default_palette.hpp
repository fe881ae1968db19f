#pragma once

#include <stdint.h>

// Red, green and blue of each of the 256 DAC registers after a mode 13h set, 6 bits each.
extern const uint8_t vga_default_palette[768];
