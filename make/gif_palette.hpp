// A GIF's colour table, which libavcodec's decoder of GIF turns into colours: read from the
// file itself, so that a GIF keeps its palette's order as other indexed pictures do.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "make/reading.hpp"

struct gif_palette {
    std::vector<std::array<uint8_t, 3>> colours; // red, green, blue
    int transparent = -1;                        // the entry of transparent pixels, or -1
};

// The colour table of the first picture of a GIF (its own, or the file's global one) and its
// transparent entry; nothing for a file that is not a GIF or has no table.
std::optional<gif_palette> gif_colour_table(std::span<const uint8_t> file);

// The decoded first picture, of red, green, blue and alpha, as the indices of the table: each
// colour's first entry, a transparent pixel the transparent entry. Null where some pixel's
// colour is not in the table.
frame_pointer gif_indices(const AVFrame& decoded, const gif_palette& table);
