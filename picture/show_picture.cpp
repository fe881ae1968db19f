#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "picture/step_observer.hpp"

namespace {

// Bytes 6 and 7 of a chunk, the low half of its big-endian length.
constexpr uint16_t count_offset = 6;

// A byte of picture_buffer, reading as zero past its end.
uint8_t byte_at(uint32_t position)
{
    return position < picture_buffer_size ? picture_buffer[position] : 0;
}

// find_chunk, told to the watcher.
[[gnu::always_inline]] inline bool search(const char (&tag)[chunk_tag_size + 1], uint16_t& position)
{
    const bool found = find_chunk(tag, position);
    if constexpr (steps_watchable) if (step_watcher) step_watcher->searched(tag, found, found ? position : uint16_t{0});
    return found;
}

} // namespace

void show_picture()
{
    // The tags are searched for, each from the first byte: the structure is not walked.
    uint16_t header, colour_map, body;
    if (!search("BMHD", header)) return;
    if (!search("CMAP", colour_map)) return;
    const uint16_t colour_map_data = colour_map + chunk_data_offset;
    if constexpr (steps_watchable) if (step_watcher) step_watcher->converting(colour_map_data);
    load_palette(colour_map_data);

    // This search sees the converted colour map: its bytes are at most 63, below every
    // character of the tag, so a "BODY" among them is not found there.
    if (!search("BODY", body)) return;
    const uint16_t count =
        static_cast<uint16_t>(byte_at(body + count_offset) << 8 | byte_at(body + count_offset + 1));
    const uint16_t body_data = body + chunk_data_offset;
    if constexpr (steps_watchable) if (step_watcher) step_watcher->unpacking(body_data, count);
    unpack_body(body_data, count);
}
