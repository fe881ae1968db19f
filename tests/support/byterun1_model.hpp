// ByteRun1 as the file format describes it, one byte at a time: the model of the unpacking
// that the fuzzer's checks and the end-to-end tests hold the viewer to.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

inline constexpr size_t frame_bytes = 64000;

// The pixels that ByteRun1 runs from data_start give, taking at most count bytes and none past
// the buffer's end, and at most a frame's worth of pixels.
std::vector<uint8_t> byterun1_pixels(const std::vector<uint8_t>& buffer, size_t data_start, size_t count);
