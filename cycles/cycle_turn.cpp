#include "cycles/cycle_turn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// When the range makes its step'th step, in whole milliseconds.
uint64_t step_ms(const colour_cycle& cycle, uint64_t step)
{
    return static_cast<uint64_t>(std::llround(static_cast<double>(step) * 1000 / cycle.steps_per_second));
}

// How many steps the range has made by ms: the most whose last falls at ms or before.
uint64_t steps_by(const colour_cycle& cycle, uint64_t ms)
{
    // Near the count from the rate, then made exact by the times that step_ms gives.
    auto steps = static_cast<uint64_t>((static_cast<double>(ms) + 0.5) * cycle.steps_per_second / 1000);
    while (steps > 0 && step_ms(cycle, steps) > ms) --steps;
    while (step_ms(cycle, steps + 1) <= ms) ++steps;
    return steps;
}

} // namespace

cycle_turn turn_of(const colour_cycles& cycles, size_t most_frames)
{
    cycle_turn turn;
    const std::vector<colour_cycle>& ranges = cycles.ranges;
    for (const colour_cycle& cycle : ranges)
        if (cycle_plays(cycle)) turn.length_ms = std::max(turn.length_ms, step_ms(cycle, cycle.cells.size()));
    std::vector<uint64_t> steps(ranges.size(), 0);
    turn.frames.push_back({0, steps});
    if (turn.length_ms == 0) return turn;
    for (;;) {
        uint64_t next = std::numeric_limits<uint64_t>::max();
        for (size_t i = 0; i < ranges.size(); ++i)
            if (cycle_plays(ranges[i])) next = std::min(next, step_ms(ranges[i], steps[i] + 1));
        // A frame lasts a millisecond at least: the steps of a faster range fall into the next.
        next = std::max(next, turn.frames.back().start_ms + 1);
        if (next >= turn.length_ms) break;
        if (turn.frames.size() == most_frames) {
            turn.cut = true;
            turn.length_ms = next;
            break;
        }
        // Every step due by then, of each range: two at the same millisecond make one frame.
        for (size_t i = 0; i < ranges.size(); ++i)
            if (cycle_plays(ranges[i])) steps[i] = steps_by(ranges[i], next);
        turn.frames.push_back({next, steps});
    }
    return turn;
}

std::array<register_colour, 256> cycled_registers(const colour_cycles& cycles, std::span<const uint64_t> steps)
{
    std::array<register_colour, 256> shown;
    for (size_t r = 0; r < shown.size(); ++r) shown[r] = {true, static_cast<uint8_t>(r), {}};
    for (size_t i = 0; i < cycles.ranges.size() && i < steps.size(); ++i) {
        const colour_cycle& cycle = cycles.ranges[i];
        if (!cycle_plays(cycle)) continue;
        const std::vector<cycle_cell>& cells = cycle.cells;
        const size_t n = cells.size();
        const size_t s = steps[i] % n;
        for (size_t p = 0; p < n; ++p) {
            if (!cells[p].is_register) continue;
            const cycle_cell& from = cells[cycle.reverse ? (p + s) % n : (p + n - s) % n];
            shown[cells[p].index] = {from.is_register, from.index, from.rgb};
        }
    }
    return shown;
}

bool cycles_bring_colours(const colour_cycles& cycles)
{
    return std::any_of(cycles.ranges.begin(), cycles.ranges.end(), [](const colour_cycle& cycle) {
        return cycle_plays(cycle) && std::any_of(cycle.cells.begin(), cycle.cells.end(),
                                                 [](const cycle_cell& cell) { return !cell.is_register; });
    });
}
