// The IFF files that the tests and the benchmark give the programs, built one way: chunks in
// the order given, each with its length and the pad byte of an odd length, in a FORM whose
// length covers them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/big_endian.hpp"

using bytes = std::vector<uint8_t>;

// A chunk: its tag, its data's length, its data and the pad byte of an odd length.
inline bytes iff_chunk(const std::string& tag, const bytes& data)
{
    bytes chunk(tag.begin(), tag.end());
    put_u32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (data.size() % 2) chunk.push_back(0);
    return chunk;
}

// A chunk whose header gives length whatever data holds, and no pad byte: a file that lies
// about a chunk's size or ends inside it.
inline bytes iff_chunk_claiming(const std::string& tag, uint32_t length, const bytes& data)
{
    bytes chunk(tag.begin(), tag.end());
    put_u32(chunk, length);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

// The bitmap header's fields; by default a 320 x 200 picture of 8 planes, no mask, its body
// packed with ByteRun1 (compression 0: the pixels raw), the aspect 5:6, the page 320 x 200.
struct bitmap_header {
    uint16_t width = 320, height = 200;
    int16_t x = 0, y = 0;
    uint8_t planes = 8, masking = 0, compression = 1, pad = 0;
    uint16_t transparent = 0;
    uint8_t x_aspect = 5, y_aspect = 6;
    uint16_t page_width = 320, page_height = 200;
};

// The header's 20 bytes, as a BMHD holds them.
inline bytes bmhd_data(const bitmap_header& h)
{
    bytes data;
    for (const uint16_t word : {h.width, h.height, uint16_t(h.x), uint16_t(h.y)}) put_u16(data, word);
    data.insert(data.end(), {h.planes, h.masking, h.compression, h.pad});
    put_u16(data, h.transparent);
    data.insert(data.end(), {h.x_aspect, h.y_aspect});
    put_u16(data, h.page_width);
    put_u16(data, h.page_height);
    return data;
}

inline bytes bmhd_chunk(const bitmap_header& header = {})
{
    return iff_chunk("BMHD", bmhd_data(header));
}

// The chunks one after another, in order, with no FORM around them: what the viewer's search
// finds wherever it stands.
inline bytes iff_chunks(const std::vector<bytes>& chunks)
{
    bytes all;
    for (const bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// A FORM of the given type ("PBM ", "ILBM", "AIFF"...) holding the chunks in order.
inline bytes iff_form(const std::string& type, const std::vector<bytes>& chunks)
{
    bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    for (const char c : type) file.push_back(static_cast<uint8_t>(c));
    const bytes all = iff_chunks(chunks);
    file.insert(file.end(), all.begin(), all.end());
    set_u32(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}

// A picture file: FORM PBM, the default BMHD, a CMAP of the given colours (red, green, blue,
// 8 bits each), then a BODY chunk whose header gives body_length, holding packed.
inline bytes picture_file(const bytes& colour_map, const bytes& packed, uint32_t body_length)
{
    return iff_form("PBM ",
                    {bmhd_chunk(), iff_chunk("CMAP", colour_map), iff_chunk_claiming("BODY", body_length, packed)});
}

// The colour map of the tests' pictures: colour i is (i, 255 - i, 4i), for the first colours
// entries.
inline bytes test_colour_map(int colours = 256)
{
    bytes map;
    for (int i = 0; i < colours; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(4 * i)});
    return map;
}
