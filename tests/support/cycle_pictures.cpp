#include "tests/support/cycle_pictures.hpp"

#include "common/big_endian.hpp"

bytes crng_chunk(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high)
{
    bytes data;
    put_u16(data, 0);
    put_u16(data, rate);
    put_u16(data, flags);
    data.insert(data.end(), {low, high});
    return iff_chunk("CRNG", data);
}

bytes ccrt_chunk(int16_t direction, uint8_t start, uint8_t end, int32_t seconds, int32_t microseconds)
{
    bytes data;
    put_u16(data, static_cast<uint16_t>(direction));
    data.insert(data.end(), {start, end});
    put_u32(data, static_cast<uint32_t>(seconds));
    put_u32(data, static_cast<uint32_t>(microseconds));
    put_u16(data, 0);
    return iff_chunk("CCRT", data);
}

bytes drng_chunk(uint8_t min, uint8_t max, uint16_t rate, uint16_t flags, const std::vector<drng_colour>& colours,
                 const std::vector<drng_register>& registers)
{
    bytes data = {min, max};
    put_u16(data, rate);
    put_u16(data, flags);
    data.insert(data.end(), {uint8_t(colours.size()), uint8_t(registers.size())});
    for (const drng_colour& c : colours) data.insert(data.end(), {c.cell, c.red, c.green, c.blue});
    for (const drng_register& r : registers) data.insert(data.end(), {r.cell, r.index});
    return iff_chunk("DRNG", data);
}

namespace {

// Row y of the stripes: forty repeat runs of 8 pixels.
void stripe_row(bytes& packed, int y)
{
    for (int x = 0; x < 320; x += 8) packed.insert(packed.end(), {uint8_t(-7), uint8_t((x / 8 + y) % 256)});
}

} // namespace

bytes cycle_picture(const bytes& colour_map, const std::vector<bytes>& chunks)
{
    bytes packed;
    for (int y = 0; y < 200; ++y) stripe_row(packed, y);
    return cycle_picture(colour_map, chunks, packed);
}

bytes noise_rows()
{
    bytes packed;
    uint32_t state = 1;
    for (int y = 0; y < 180; ++y)
        for (const int run : {128, 128, 64}) {
            packed.push_back(uint8_t(run - 1));
            for (int i = 0; i < run; ++i) {
                state = state * 1664525 + 1013904223;
                packed.push_back(uint8_t(state >> 24));
            }
        }
    for (int y = 180; y < 200; ++y) stripe_row(packed, y);
    return packed;
}

bytes cycle_picture(const bytes& colour_map, const std::vector<bytes>& chunks, const bytes& packed)
{
    std::vector<bytes> all = {bmhd_chunk(), iff_chunk("CMAP", colour_map)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back(iff_chunk("BODY", packed));
    return iff_form("PBM ", all);
}
