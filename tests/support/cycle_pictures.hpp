// IFF pictures with colour cycles for the tests: the chunks of each kind, byte by byte as the
// painting programs lay them out, and a picture that carries them.
#pragma once

#include <stdint.h>

#include <vector>

#include "tests/support/iff_fixtures.hpp"

// CRNG: rate (16384 is 60 steps a second), flags (1 active, 2 reverse), low and high.
bytes crng_chunk(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high);
// CCRT: direction (1 forward, -1 backward, 0 still), start, end, the delay between steps.
bytes ccrt_chunk(int16_t direction, uint8_t start, uint8_t end, int32_t seconds, int32_t microseconds);
// DRNG: its cells from min to max, rate, flags (1 active), colour cells and register cells.
struct drng_colour {
    uint8_t cell, red, green, blue;
};
struct drng_register {
    uint8_t cell, index;
};
bytes drng_chunk(uint8_t min, uint8_t max, uint16_t rate, uint16_t flags, const std::vector<drng_colour>& colours,
                 const std::vector<drng_register>& registers);

// A 320 x 200 FORM PBM whose pixels are register (x / 8 + y) % 256, its CMAP the given colours (8
// bits a component), with the chunks after the CMAP and before the BODY, as Deluxe Paint
// writes them.
bytes cycle_picture(const bytes& colour_map, const std::vector<bytes>& chunks);
// The same with a BODY of these packed rows.
bytes cycle_picture(const bytes& colour_map, const std::vector<bytes>& chunks, const bytes& packed);
// Rows that hardly pack: 180 of pseudo-random registers, then 20 of the stripes above, 60,140
// bytes packed.
bytes noise_rows();
