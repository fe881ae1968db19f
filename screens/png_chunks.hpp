// The pieces of a PNG file: its signature, and its chunks, each its data's length
// (big-endian), its four-letter type, the data, then a CRC-32 of the type and the data.
#pragma once

#include <libdeflate.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "common/big_endian.hpp"

inline constexpr uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Starts a chunk of the type at the end of out; its data follow, then close_png_chunk with
// the place returned.
inline size_t open_png_chunk(std::vector<uint8_t>& out, const char (&type)[5])
{
    put_u32(out, 0);
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    return type_at;
}

// Ends the chunk whose data are at the end of out, after its length and type: the length set,
// the CRC appended.
inline void close_png_chunk(std::vector<uint8_t>& out, size_t type_at)
{
    set_u32(out, type_at - 4, static_cast<uint32_t>(out.size() - type_at - 4));
    put_u32(out, libdeflate_crc32(0, out.data() + type_at, out.size() - type_at));
}
