// Decoding the picture in picture_buffer: its chunks, its colour map and its body.
// Positions are counted from the first byte of picture_buffer.
#pragma once

#include <stdint.h>

// A chunk: a four-character tag, a 32-bit big-endian length, then the data.
inline constexpr uint16_t chunk_tag_size = 4;
inline constexpr uint16_t chunk_data_offset = 8;

// Finds the chunk, sets the palette from its colour map and unpacks its body into the frame.
// Returns at once when a tag is missing.
void show_picture();

// The position of the first occurrence of the four characters of tag in picture_buffer.
// False when there is none.
bool find_chunk(const char (&tag)[chunk_tag_size + 1], uint16_t& position);

// Converts the 768 colour map bytes from data_start to the DAC's 6 bits, in place, and sets
// all 256 DAC registers from them.
void load_palette(uint16_t data_start);

// Unpacks count ByteRun1 bytes from data_start into the frame, from offset 0 on.
void unpack_body(uint16_t data_start, uint16_t count);
