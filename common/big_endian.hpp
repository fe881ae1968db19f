// Numbers in the big-endian order of IFF and PNG files, appended to a file's bytes, set in
// them, or read from them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

inline void put_u16(std::vector<uint8_t>& out, uint16_t value)
{
    out.insert(out.end(), {uint8_t(value >> 8), uint8_t(value)});
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

inline uint16_t get_u16(const uint8_t* in)
{
    return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

inline uint32_t get_u32(const uint8_t* in)
{
    return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
}

// The four bytes from at become value.
inline void set_u32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
