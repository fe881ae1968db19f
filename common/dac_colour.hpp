#pragma once

#include <stdint.h>

// A 6-bit DAC component as 8 bits: the top bits repeat in the low ones, so 0 stays 0 and 63
// becomes 255.
inline uint8_t dac_component_8bit(uint8_t component)
{
    return static_cast<uint8_t>(component << 2 | component >> 4);
}
