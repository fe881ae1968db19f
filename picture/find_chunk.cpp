#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"

namespace {

// The search reads the buffer a machine word at a time (32 bits on MS-DOS, 64 on the hosted
// build) to find the bytes that equal the tag's first character, and compares the rest of
// the tag only there.
using word = unsigned long;
constexpr word low_bits = ~word(0) / 0xFF;  // 01 in every byte
constexpr word high_bits = low_bits * 0x80; // 80 in every byte

// The last position at which a whole tag lies inside the buffer.
constexpr uint16_t last = picture_buffer_size - chunk_tag_size;

// 80 in each byte of w that is zero, 00 in every other: adding 7F to the low seven bits of a
// byte carries into its top bit unless they are all clear, and or-ing in w itself sets the
// top bit of a byte whose top bit was set already.
constexpr word zero_bytes(word w)
{
    return ~(((w & ~high_bits) + ~high_bits) | w | ~high_bits);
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
        // The bytes equal to the first character, from the lowest address up (the buffer is
        // read little-endian, as both platforms are).
        for (word found = zero_bytes(w ^ first); found != 0; found &= found - 1) {
            const uint16_t q = static_cast<uint16_t>(p + __builtin_ctzl(found) / 8);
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
