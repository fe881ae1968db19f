// The colour cycles that painting programs saved beside an IFF picture: ranges of palette
// entries that rotate at a rate of their own. Three chunks hold them: CRNG (Deluxe Paint),
// CCRT (Graphicraft) and DRNG (Deluxe Paint IV, whose cycles may skip registers and hold
// colours of their own). The viewer ignores them all; the tools around it read them here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One place in a cycle: a colour register, whose colour moves along the cycle, or (in a DRNG)
// a colour of the cycle's own, 8 bits a component, which moves along it the same way.
struct cycle_cell {
    bool is_register;
    uint8_t index;               // the register, where is_register
    std::array<uint8_t, 3> rgb;  // the colour, where not
};

struct colour_cycle {
    std::string chunk;  // "CRNG", "CCRT" or "DRNG"
    uint32_t position;  // where the chunk starts in the file
    bool active;
    // Forward, each step moves every colour to the next place of the cycle and the last
    // place's colour to the first; reverse, the other way.
    bool reverse;
    // 0 where the chunk gives no rate (a CRNG rate of 0, a CCRT delay of 0), so it never steps.
    double steps_per_second;
    // The range as the chunk gives it: the low and high register, or a DRNG's first and last
    // cell.
    uint8_t first, last;
    // The places in the cycle's order; none where first is after last.
    std::vector<cycle_cell> cells;
};

struct colour_cycles {
    std::vector<colour_cycle> ranges;  // in the file's order
    // The entries of the CMAP (its size over 3), where the file has one.
    std::optional<uint32_t> colour_map_entries;
};

// The cycles in the chunks of the FORM that file starts with, up to the file's end; none where
// it is no FORM. Only what lies within the file and within its chunks is read: a chunk cut by
// the file's end, or shorter than its kind, is left out, and the chunks end at one cut so.
colour_cycles read_colour_cycles(std::span<const uint8_t> file);

// Whether the cycle changes the screen when played: active, with a rate, and with at least
// two places of which one is a register.
bool cycle_plays(const colour_cycle& cycle);

// Whether any register cell of the cycle lies past the colour map's entries.
bool cycle_outside_colour_map(const colour_cycle& cycle, const colour_cycles& cycles);
