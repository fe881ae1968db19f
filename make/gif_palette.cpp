#include "make/gif_palette.hpp"

#include <string.h>

#include <unordered_map>

extern "C" {
#include <libavutil/pixfmt.h>
}

std::optional<gif_palette> gif_colour_table(std::span<const uint8_t> file)
{
    // The header, then the screen's descriptor: width, height, flags, background, aspect.
    if (file.size() < 13 || (memcmp(file.data(), "GIF87a", 6) != 0 && memcmp(file.data(), "GIF89a", 6) != 0))
        return std::nullopt;
    gif_palette table;
    size_t at = 13;
    // A table of 2 to 256 colours follows a descriptor whose flags have their top bit set.
    const auto read_table = [&](uint8_t flags) {
        if (!(flags & 0x80)) return true;
        const size_t count = size_t{2} << (flags & 7);
        if (file.size() < at + count * 3) return false;
        table.colours.resize(count);
        for (size_t i = 0; i < count; ++i) memcpy(table.colours[i].data(), file.data() + at + i * 3, 3);
        at += count * 3;
        return true;
    };
    if (!read_table(file[10])) return std::nullopt;
    // Extensions (a graphic control extension tells the transparent entry) up to the first
    // picture's descriptor, whose own table replaces the global one.
    while (at < file.size()) {
        const uint8_t block = file[at++];
        if (block == 0x2C) {
            if (file.size() < at + 9) return std::nullopt;
            at += 9;
            if (!read_table(file[at - 1])) return std::nullopt;
            break;
        }
        if (block != 0x21 || at >= file.size()) return std::nullopt;
        const uint8_t label = file[at++];
        for (bool first = true; at < file.size(); first = false) {
            const size_t size = file[at++];
            if (size == 0) break;
            if (file.size() < at + size) return std::nullopt;
            if (first && label == 0xF9 && size == 4 && (file[at] & 1)) table.transparent = file[at + 3];
            at += size;
        }
    }
    if (table.colours.empty()) return std::nullopt;
    return table;
}

frame_pointer gif_indices(const AVFrame& decoded, const gif_palette& table)
{
    if (decoded.format != AV_PIX_FMT_BGRA) return nullptr;
    // The decoder's words, native-endian alpha, red, green and blue, of each entry.
    std::unordered_map<uint32_t, uint8_t> entry_of_colour;
    for (size_t i = table.colours.size(); i-- > 0;) {
        const auto& c = table.colours[i];
        if (int(i) != table.transparent)
            entry_of_colour[0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]] = uint8_t(i);
    }
    frame_pointer indexed(av_frame_alloc());
    if (!indexed) return nullptr;
    indexed->format = AV_PIX_FMT_PAL8;
    indexed->width = decoded.width;
    indexed->height = decoded.height;
    indexed->sample_aspect_ratio = decoded.sample_aspect_ratio;
    if (av_frame_get_buffer(indexed.get(), 0) < 0) return nullptr;
    uint32_t* palette = reinterpret_cast<uint32_t*>(indexed->data[1]);
    for (size_t i = 0; i < 256; ++i) {
        const auto c = i < table.colours.size() ? table.colours[i] : std::array<uint8_t, 3>{};
        palette[i] = (int(i) == table.transparent ? 0 : 0xFF000000u) | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    }
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width; ++x) {
            uint32_t argb;
            memcpy(&argb, decoded.data[0] + y * decoded.linesize[0] + x * 4, 4);
            uint8_t& index = indexed->data[0][y * indexed->linesize[0] + x];
            if ((argb >> 24) == 0 && table.transparent >= 0) {
                index = uint8_t(table.transparent);
                continue;
            }
            const auto found = entry_of_colour.find(argb);
            if (found == entry_of_colour.end()) return nullptr;
            index = found->second;
        }
    return indexed;
}
