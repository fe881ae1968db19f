#include "tests/support/byterun1_model.hpp"

#include <algorithm>

std::vector<uint8_t> byterun1_pixels(const std::vector<uint8_t>& buffer, size_t data_start, size_t count)
{
    // Each run starts with a control byte n, signed: 0 to 127 copies the next n + 1 bytes,
    // -1 to -127 writes the next byte 1 - n times, -128 is no run at all.
    std::vector<uint8_t> pixels;
    pixels.reserve(frame_bytes);
    size_t next = data_start;
    const size_t end = std::min(buffer.size(), data_start + count);
    const auto more = [&] { return next < end && pixels.size() < frame_bytes; };
    while (more()) {
        const int n = static_cast<int8_t>(buffer[next++]);
        if (n >= 0) {
            for (int i = 0; i <= n && more(); ++i) pixels.push_back(buffer[next++]);
        } else if (n != -128) {
            if (next == end) break;
            const uint8_t value = buffer[next++];
            for (int i = 0; i < 1 - n && pixels.size() < frame_bytes; ++i) pixels.push_back(value);
        }
    }
    return pixels;
}
