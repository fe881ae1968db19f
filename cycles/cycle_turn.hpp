// The cycles played: the moments at which they step, over one whole turn of the slowest, and
// the colour that each register shows after so many steps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>
#include <vector>

#include "cycles/colour_cycles.hpp"

// A moment at which a cycle steps, and how many steps each range (in the order of
// colour_cycles::ranges, 0 for those that do not play) has made by then.
struct cycle_frame {
    uint64_t start_ms;
    std::vector<uint64_t> steps;
};

// One whole turn of the playing range whose turn (its places over its rate) takes longest,
// all of them stepping at their own rates, each step at its time rounded to the millisecond.
// The first frame, at 0, has no steps: the screen as it is. cut: the turn needed more than
// most_frames frames, and length_ms is where the frames that it holds end.
struct cycle_turn {
    std::vector<cycle_frame> frames;
    uint64_t length_ms = 0;
    bool cut = false;
};

cycle_turn turn_of(const colour_cycles& cycles, size_t most_frames);

// What a register shows: the colour that a register held before any step, or a DRNG's
// colour of its own (8 bits a component).
struct register_colour {
    bool from_register;
    uint8_t index;
    std::array<uint8_t, 3> rgb;
};

// Each register's colour after the steps (one for each range, as in cycle_frame). After s
// steps forward, place p of a range shows what place p - s showed before any (p + s in
// reverse), places counted round. The ranges apply in the file's order, each from the colours
// before any step: where two share a register, the later one's colour is shown.
std::array<register_colour, 256> cycled_registers(const colour_cycles& cycles, std::span<const uint64_t> steps);

// Whether any playing range has a colour of its own, which no register held before.
bool cycles_bring_colours(const colour_cycles& cycles);
