#include "tests/support/png_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

bytes png_file(uint32_t w, uint32_t h, const bytes& packed, uint8_t colour_type)
{
    bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const bytes& data) {
        for (int i = 3; i >= 0; --i) file.push_back(uint8_t(data.size() >> (8 * i)));
        const size_t type_at = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        const uLong crc = crc32(0, file.data() + type_at, static_cast<uInt>(4 + data.size()));
        for (int i = 3; i >= 0; --i) file.push_back(uint8_t(crc >> (8 * i)));
    };
    chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24),
                   uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, colour_type, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

bytes packed_png(uint32_t w, uint32_t h, const bytes& rows, uint8_t colour_type)
{
    uLongf packed_size = compressBound(rows.size());
    bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), rows.size(), 9) != Z_OK) ADD_FAILURE() << "zlib";
    packed.resize(packed_size);
    return png_file(w, h, packed, colour_type);
}
