#include "driver/driver.hpp"
#include "picture/picture.hpp"

namespace {

// Bytes 6 and 7 of a chunk, the low half of its big-endian length.
constexpr uint16_t count_offset = 6;

// A byte of picture_buffer, reading as zero past its end.
uint8_t byte_at(uint32_t position)
{
    return position < picture_buffer_size ? picture_buffer[position] : 0;
}

} // namespace

void show_picture()
{
    // The tags are searched for, each from the first byte: the structure is not walked.
    uint16_t header, colour_map, body;
    if (!find_chunk("BMHD", header)) return;
    if (!find_chunk("CMAP", colour_map)) return;
    load_palette(colour_map + chunk_data_offset);

    // This search sees the converted colour map: its bytes are at most 63, below every
    // character of the tag, so a "BODY" among them is not found there.
    if (!find_chunk("BODY", body)) return;
    const uint16_t count =
        static_cast<uint16_t>(byte_at(body + count_offset) << 8 | byte_at(body + count_offset + 1));
    unpack_body(body + chunk_data_offset, count);
}
