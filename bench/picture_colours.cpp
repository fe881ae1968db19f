#include "picture_colours.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

std::map<uint32_t, size_t> colours_of(const char* path)
{
    std::ifstream ppm(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    ppm >> magic >> width >> height >> maximum;
    ppm.get();
    std::map<uint32_t, size_t> counts;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return counts;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (!ppm.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())))
        return {};
    for (size_t i = 0; i < rgb.size(); i += 3) ++counts[uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]];
    return counts;
}

bool shows(const std::map<uint32_t, size_t>& picture, const void* pixels, int width, int height, size_t stride)
{
    std::map<uint32_t, size_t> screen;
    // Screens are mostly runs of one colour: a run is looked up once.
    uint32_t last = ~0u;
    size_t* last_count = nullptr;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const char*>(pixels) + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = row[x] & 0xFFFFFF;
            if (pixel != last) {
                last = pixel;
                last_count = picture.count(pixel) ? &screen[pixel] : nullptr;
            }
            if (last_count) ++*last_count;
        }
    }
    for (const auto& [colour, count] : picture)
        if (screen[colour] < count) return false;
    return true;
}

std::map<uint32_t, size_t> picture_of_words(const char* poller, int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s PICTURE.ppm COMMAND...\n", poller);
        exit(2);
    }
    auto picture = colours_of(argv[1]);
    if (picture.empty()) {
        fprintf(stderr, "%s: %s is not a binary PPM picture\n", poller, argv[1]);
        exit(2);
    }
    return picture;
}
