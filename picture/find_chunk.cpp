#include "driver/driver.hpp"
#include "picture/picture.hpp"

namespace {

// The search reads the buffer a machine word at a time (32 bits on MS-DOS, 64 on the hosted
// build) to find the bytes that equal the tag's first character, and compares the rest of
// the tag only there.
using word = unsigned long;
constexpr word low_bits = ~word(0) / 0xFF;  // 01 in every byte
constexpr word high_bits = low_bits * 0x80; // 80 in every byte

// The last position at which a whole tag lies inside the buffer.
constexpr uint16_t last = picture_buffer_size - chunk_tag_size;

// True when some byte of w is zero. Subtracting 01 from every byte turns a zero byte into FF,
// and a borrow runs on only from there; of the bytes whose top bit ends up set, & ~w keeps
// those whose top bit was clear before. Without a zero byte none is left.
constexpr bool has_zero_byte(word w)
{
    return ((w - low_bits) & ~w & high_bits) != 0;
}

bool tag_at(uint16_t p, const char (&tag)[chunk_tag_size + 1])
{
    if (p > last) return false;
    for (uint16_t i = 0; i < chunk_tag_size; ++i)
        if (picture_buffer[p + i] != static_cast<uint8_t>(tag[i])) return false;
    return true;
}

} // namespace

bool find_chunk(const char (&tag)[chunk_tag_size + 1], uint16_t& position)
{
    // Every position is tried in turn, so overlapping starts ("BBMHD") are seen; a word that
    // holds no first character is passed over whole.
    const word first = low_bits * static_cast<uint8_t>(tag[0]);
    uint16_t p = 0;
    for (; p + sizeof(word) <= picture_buffer_size; p += sizeof(word)) {
        word w;
        __builtin_memcpy(&w, picture_buffer + p, sizeof w);
        if (!has_zero_byte(w ^ first)) continue;
        for (uint16_t q = p; q < p + sizeof(word); ++q) {
            if (tag_at(q, tag)) {
                position = q;
                return true;
            }
        }
    }
    for (; p <= last; ++p) {
        if (tag_at(p, tag)) {
            position = p;
            return true;
        }
    }
    return false;
}
