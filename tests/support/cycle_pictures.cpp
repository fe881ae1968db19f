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

bytes cycle_picture(const bytes& colour_map, const std::vector<bytes>& chunks)
{
    std::vector<bytes> all = {bmhd_chunk(), iff_chunk("CMAP", colour_map)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    // Each row forty repeat runs of 8 pixels.
    bytes packed;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; x += 8) packed.insert(packed.end(), {uint8_t(-7), uint8_t((x / 8 + y) % 256)});
    all.push_back(iff_chunk("BODY", packed));
    return iff_form("PBM ", all);
}
