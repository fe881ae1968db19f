// libFuzzer entry: the colour cycles read from a file's bytes, and one turn of them played.
// The input is the file. Rules: every range read lies within the file, its places are those
// that its chunk gives, its rate is a number of steps; the turn starts with the screen as it
// is, its frames come in order within it and at most as many as asked for, and the colours
// after no step are the registers' own. ASan and UBSan hold the bounds.
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <span>

#include "cycles/colour_cycles.hpp"
#include "cycles/cycle_turn.hpp"

namespace {

constexpr size_t most_frames = 300;

void rule(bool held, const char* what)
{
    if (held) return;
    fprintf(stderr, "cycles fuzz: broken: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const colour_cycles cycles = read_colour_cycles(std::span(data, size));
    for (const colour_cycle& cycle : cycles.ranges) {
        rule(size_t{cycle.position} + 16 <= size, "a range's chunk lies within the file");
        rule(std::isfinite(cycle.steps_per_second) && cycle.steps_per_second >= 0, "a rate is a number of steps");
        const size_t span = cycle.first <= cycle.last ? size_t{cycle.last} - cycle.first + 1 : 0;
        if (cycle.chunk == "DRNG") {
            rule(cycle.cells.size() <= span, "a DRNG has at most a place for each of its cells");
            continue;
        }
        rule(cycle.cells.size() == span, "a CRNG or CCRT has a place for each register of its range");
        for (size_t p = 0; p < cycle.cells.size(); ++p)
            rule(cycle.cells[p].is_register && cycle.cells[p].index == cycle.first + p, "its places are its registers in order");
    }

    const cycle_turn turn = turn_of(cycles, most_frames);
    rule(!turn.frames.empty() && turn.frames.size() <= most_frames, "a turn has from one frame to as many as asked for");
    rule(turn.frames[0].start_ms == 0, "the first frame starts the turn");
    for (size_t k = 0; k < turn.frames.size(); ++k) {
        const cycle_frame& frame = turn.frames[k];
        rule(frame.steps.size() == cycles.ranges.size(), "a frame counts the steps of every range");
        rule(k == 0 || frame.start_ms > turn.frames[k - 1].start_ms, "the frames come in order");
        rule(turn.frames.size() == 1 || frame.start_ms < turn.length_ms, "the frames lie within the turn");
    }
    const std::array<register_colour, 256> first = cycled_registers(cycles, turn.frames[0].steps);
    for (size_t r = 0; r < first.size(); ++r)
        rule(first[r].from_register && first[r].index == r, "before any step each register shows its own colour");
    cycled_registers(cycles, turn.frames.back().steps);
    return 0;
}
