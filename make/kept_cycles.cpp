#include "make/kept_cycles.hpp"

#include "common/big_endian.hpp"
#include "cycles/colour_cycles.hpp"

namespace {

constexpr size_t chunk_header = 8;

} // namespace

std::vector<uint8_t> cycle_chunks(std::span<const uint8_t> picture_file)
{
    std::vector<uint8_t> chunks;
    for (const colour_cycle& cycle : read_colour_cycles(picture_file).ranges) {
        // The reader found the chunk whole within the file: its header and its data.
        const uint8_t* start = picture_file.data() + cycle.position;
        const size_t size = get_u32(start + 4);
        chunks.insert(chunks.end(), start, start + chunk_header + size);
        if (size & 1) chunks.push_back(0);
    }
    return chunks;
}

int cycle_count(std::span<const uint8_t> chunks)
{
    int count = 0;
    for (size_t at = 0; at + chunk_header <= chunks.size(); ++count) {
        const size_t size = get_u32(chunks.data() + at + 4);
        at += chunk_header + size + (size & 1);
    }
    return count;
}

void append_chunks(std::vector<uint8_t>& form, std::span<const uint8_t> chunks)
{
    if (form.size() < chunk_header || chunks.empty()) return;
    form.insert(form.end(), chunks.begin(), chunks.end());
    set_u32(form, 4, uint32_t(form.size() - chunk_header));
}
