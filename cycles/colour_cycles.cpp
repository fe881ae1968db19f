#include "cycles/colour_cycles.hpp"

#include <algorithm>
#include <string_view>

#include "common/big_endian.hpp"

namespace {

// Chunk layouts, from the start of each chunk's data.
// CRNG: pad (2), rate (2; 16384 is 60 steps a second), flags (2), low, high.
constexpr size_t crng_size = 8;
constexpr uint16_t crng_active = 1;
constexpr uint16_t crng_reverse = 2;
constexpr double crng_unit_steps = 60.0 / 16384.0;
// CCRT: direction (2, signed: 0 still, 1 forward, -1 backward), start, end, seconds (4),
// microseconds (4), pad (2): the delay between steps.
constexpr size_t ccrt_size = 14;
// DRNG: min, max (the cells), rate (2, as CRNG's), flags (2), then the counts of its colour
// cells (4 bytes each: cell, red, green, blue) and its register cells (2 bytes: cell, index).
constexpr size_t drng_size = 8;
constexpr uint16_t drng_active = 1;
constexpr size_t drng_colour_size = 4;
constexpr size_t drng_register_size = 2;

constexpr size_t chunk_header = 8;
constexpr size_t form_header = 12;

bool tag_is(std::span<const uint8_t> bytes, std::string_view tag)
{
    return std::equal(tag.begin(), tag.end(), bytes.begin(),
                      [](char t, uint8_t b) { return static_cast<uint8_t>(t) == b; });
}

colour_cycle registers(const char* chunk, uint32_t position, uint8_t low, uint8_t high)
{
    colour_cycle cycle{chunk, position, false, false, 0, low, high, {}};
    for (unsigned r = low; r <= high && low <= high; ++r) cycle.cells.push_back({true, uint8_t(r), {}});
    return cycle;
}

colour_cycle crng(std::span<const uint8_t> data, uint32_t position)
{
    colour_cycle cycle = registers("CRNG", position, data[6], data[7]);
    const uint16_t flags = get_u16(&data[4]);
    cycle.active = flags & crng_active;
    cycle.reverse = flags & crng_reverse;
    cycle.steps_per_second = get_u16(&data[2]) * crng_unit_steps;
    return cycle;
}

colour_cycle ccrt(std::span<const uint8_t> data, uint32_t position)
{
    colour_cycle cycle = registers("CCRT", position, data[2], data[3]);
    const auto direction = static_cast<int16_t>(get_u16(&data[0]));
    cycle.active = direction != 0;
    cycle.reverse = direction < 0;
    const int64_t delay = int64_t{static_cast<int32_t>(get_u32(&data[4]))} * 1'000'000 +
                          static_cast<int32_t>(get_u32(&data[8]));
    cycle.steps_per_second = delay > 0 ? 1e6 / static_cast<double>(delay) : 0;
    return cycle;
}

// Without its cells where they do not fit in the chunk.
std::optional<colour_cycle> drng(std::span<const uint8_t> data, uint32_t position)
{
    colour_cycle cycle{"DRNG", position, false, false, 0, data[0], data[1], {}};
    cycle.steps_per_second = get_u16(&data[2]) * crng_unit_steps;
    cycle.active = get_u16(&data[4]) & drng_active;
    const size_t colours = data[6];
    const size_t registers_given = data[7];
    if (drng_size + colours * drng_colour_size + registers_given * drng_register_size > data.size())
        return std::nullopt;
    // The places by cell number; a cell given twice is the first that gave it, and one
    // outside min to max is no place of the cycle.
    std::vector<std::pair<uint8_t, cycle_cell>> places;
    const auto place = [&](uint8_t cell, cycle_cell what) {
        const bool known = std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.first == cell; });
        if (!known && cell >= cycle.first && cell <= cycle.last) places.push_back({cell, what});
    };
    size_t at = drng_size;
    for (size_t i = 0; i < colours; ++i, at += drng_colour_size)
        place(data[at], {false, 0, {data[at + 1], data[at + 2], data[at + 3]}});
    for (size_t i = 0; i < registers_given; ++i, at += drng_register_size) place(data[at], {true, data[at + 1], {}});
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [cell, what] : places) cycle.cells.push_back(what);
    return cycle;
}

} // namespace

colour_cycles read_colour_cycles(std::span<const uint8_t> file)
{
    colour_cycles found;
    if (file.size() < form_header || !tag_is(file, "FORM")) return found;
    // The chunks run to the file's end: the viewer reads no FORM size, so files that it shows
    // may hold any there.
    const size_t end = file.size();
    size_t at = form_header;
    while (at + chunk_header <= end) {
        const std::span<const uint8_t> header = file.subspan(at, chunk_header);
        const uint64_t size = get_u32(&header[4]);
        if (size > end - at - chunk_header) break;
        const std::span<const uint8_t> data = file.subspan(at + chunk_header, size);
        const auto position = static_cast<uint32_t>(at);
        if (tag_is(header, "CMAP") && !found.colour_map_entries)
            found.colour_map_entries = static_cast<uint32_t>(size / 3);
        else if (tag_is(header, "CRNG") && size >= crng_size)
            found.ranges.push_back(crng(data, position));
        else if (tag_is(header, "CCRT") && size >= ccrt_size)
            found.ranges.push_back(ccrt(data, position));
        else if (tag_is(header, "DRNG") && size >= drng_size)
            if (std::optional<colour_cycle> cycle = drng(data, position)) found.ranges.push_back(*cycle);
        // Each chunk's data is padded to an even length.
        at += chunk_header + size + (size & 1);
    }
    return found;
}

bool cycle_plays(const colour_cycle& cycle)
{
    const bool any_register =
        std::any_of(cycle.cells.begin(), cycle.cells.end(), [](const cycle_cell& c) { return c.is_register; });
    return cycle.active && cycle.steps_per_second > 0 && cycle.cells.size() >= 2 && any_register;
}

bool cycle_outside_colour_map(const colour_cycle& cycle, const colour_cycles& cycles)
{
    const uint32_t entries = cycles.colour_map_entries.value_or(0);
    return std::any_of(cycle.cells.begin(), cycle.cells.end(),
                       [&](const cycle_cell& c) { return c.is_register && c.index >= entries; });
}
