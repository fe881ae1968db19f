// The colour cycles of the file that the page ran, for the page to play: written into the
// module's memory by the page, read by the same code as vgaview-explain's lines, and told
// back range by range, only those that play.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "cycles/colour_cycles.hpp"

namespace {

std::vector<uint8_t> file;
std::vector<colour_cycle> playing;

} // namespace

extern "C" {

// Room for the file's bytes, size of them, for the page to write into.
[[clang::export_name("cycles_room")]] uint8_t* cycles_room(size_t size)
{
    file.assign(size, 0);
    return file.data();
}

// Reads the cycles of the bytes in cycles_room; how many of them play.
[[clang::export_name("cycles_read")]] size_t cycles_read()
{
    playing.clear();
    for (const colour_cycle& cycle : read_colour_cycles(file).ranges)
        if (cycle_plays(cycle)) playing.push_back(cycle);
    return playing.size();
}

[[clang::export_name("cycle_steps_per_second")]] double cycle_steps_per_second(size_t range)
{
    return playing.at(range).steps_per_second;
}

[[clang::export_name("cycle_reverse")]] bool cycle_reverse(size_t range)
{
    return playing.at(range).reverse;
}

[[clang::export_name("cycle_places")]] size_t cycle_places(size_t range)
{
    return playing.at(range).cells.size();
}

// A place of the range: its register (0 to 255), or 0x1000000 and its colour of its own,
// 0xRRGGBB.
[[clang::export_name("cycle_place")]] uint32_t cycle_place(size_t range, size_t place)
{
    const cycle_cell& cell = playing.at(range).cells.at(place);
    if (cell.is_register) return cell.index;
    return 0x1000000u | uint32_t{cell.rgb[0]} << 16 | uint32_t{cell.rgb[1]} << 8 | cell.rgb[2];
}

} // extern "C"
