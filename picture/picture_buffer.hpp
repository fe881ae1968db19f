// The bytes that the picture is decoded from. The driver defines the buffer with the rest of
// the viewer's storage (driver/storage.cpp) and loads the file into it.
#pragma once

#include <stdint.h>

inline constexpr uint16_t picture_buffer_size = 64000;

// The picture file from its first byte; zero at start and loaded once, so every byte after
// the file reads as zero.
extern uint8_t picture_buffer[picture_buffer_size];
