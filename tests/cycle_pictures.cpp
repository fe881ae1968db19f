#include "cycle_pictures.hpp"

#include "common/big_endian.hpp"

bytes iff_chunk(const std::string& tag, const bytes& data)
{
    bytes chunk(tag.begin(), tag.end());
    put_u32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (data.size() % 2) chunk.push_back(0);
    return chunk;
}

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
    bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    bytes header;
    for (const uint16_t word : {320, 200, 0, 0}) put_u16(header, word);
    // 8 planes, no mask, ByteRun1, the aspect 5:6 and the page 320 x 200.
    header.insert(header.end(), {8, 0, 1, 0, 0, 0, 5, 6});
    put_u16(header, 320);
    put_u16(header, 200);
    const bytes bmhd = iff_chunk("BMHD", header);
    const bytes cmap = iff_chunk("CMAP", colour_map);
    file.insert(file.end(), bmhd.begin(), bmhd.end());
    file.insert(file.end(), cmap.begin(), cmap.end());
    for (const bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    // Each row forty repeat runs of 8 pixels.
    bytes packed;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; x += 8) packed.insert(packed.end(), {uint8_t(-7), uint8_t((x / 8 + y) % 256)});
    const bytes body = iff_chunk("BODY", packed);
    file.insert(file.end(), body.begin(), body.end());
    set_u32(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}
