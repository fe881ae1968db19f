#include "driver/driver.hpp"
#include "picture/picture.hpp"

bool find_chunk(const char (&tag)[chunk_tag_size + 1], uint16_t& position)
{
    // Only positions where the whole tag lies inside the buffer are candidates. The search
    // goes on at the next byte after every mismatch, so overlapping starts ("BBMHD") are seen.
    constexpr uint16_t last = picture_buffer_size - chunk_tag_size;
    for (uint16_t p = 0; p <= last; ++p) {
        uint16_t i = 0;
        while (i < chunk_tag_size && picture_buffer[p + i] == static_cast<uint8_t>(tag[i])) ++i;
        if (i == chunk_tag_size) {
            position = p;
            return true;
        }
    }
    return false;
}
