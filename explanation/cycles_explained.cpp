#include "explanation/cycles_explained.hpp"

#include <stdio.h>

#include <algorithm>

#include "cycles/colour_cycles.hpp"

namespace {

// A rate as a person reads it: 8.6, 0.22, 60, 240, 1000000.
std::string steps_told(double steps_per_second)
{
    char text[32];
    snprintf(text, sizeof text, steps_per_second >= 1000 ? "%.0f" : "%.3g", steps_per_second);
    return text;
}

std::string numbers_told(const std::vector<int>& numbers)
{
    std::string told;
    for (size_t i = 0; i < numbers.size(); ++i)
        told += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return told;
}

// The registers that a cycle moves colours through, as "colours A to B", or for a DRNG, whose
// places need not follow each other, its cells and what they hold.
std::string range_told(const colour_cycle& cycle)
{
    const std::string span = std::to_string(cycle.first) + " to " + std::to_string(cycle.last);
    if (cycle.chunk != "DRNG") {
        if (cycle.first > cycle.last) return "colours " + span + ": the first after the last, so it holds no colour";
        if (cycle.first == cycle.last) return "colour " + std::to_string(cycle.first) + " alone, which a step leaves as it is";
        return "colours " + span;
    }
    std::vector<int> registers;
    for (const cycle_cell& cell : cycle.cells)
        if (cell.is_register) registers.push_back(cell.index);
    const size_t own = cycle.cells.size() - registers.size();
    std::string told = "cells " + span + ": ";
    if (registers.empty()) told += "no colour register";
    else if (registers.size() <= 8) told += (registers.size() == 1 ? "colour " : "colours ") + numbers_told(registers);
    else told += std::to_string(registers.size()) + " colour registers";
    if (own > 0) told += " and " + std::to_string(own) + (own == 1 ? " colour" : " colours") + " of its own";
    if (registers.empty()) told += ", so it changes no colour";
    else if (cycle.cells.size() < 2) told += " alone, which a step leaves as it is";
    return told;
}

std::string rate_told(const colour_cycle& cycle)
{
    if (cycle.steps_per_second > 0) {
        const std::string steps = steps_told(cycle.steps_per_second);
        return steps + (steps == "1" ? " step a second" : " steps a second");
    }
    return cycle.chunk == "CCRT" ? "a delay of 0 or less between steps, so it never steps" : "a rate of 0, so it never steps";
}

} // namespace

void explain_cycles(const std::vector<uint8_t>& file, std::vector<std::string>& lines)
{
    const colour_cycles cycles = read_colour_cycles(file);
    for (const colour_cycle& cycle : cycles.ranges) {
        std::string line = "cycle: " + cycle.chunk + " at position " + std::to_string(cycle.position) + ": " +
                           range_told(cycle) + ", " + rate_told(cycle) + ", " +
                           (cycle.reverse ? "in reverse" : "forward") + ", " + (cycle.active ? "active" : "not active");
        if (cycle_outside_colour_map(cycle, cycles))
            line += cycles.colour_map_entries
                        ? "; it lies outside the colour map, of " + std::to_string(*cycles.colour_map_entries) + " colours"
                        : "; the file has no colour map";
        lines.push_back(line);
    }
}
