// A GIF's first picture read with giflib, as the indices of its colour table: libavcodec's
// decoder of GIF gives colours alone, which cannot tell apart the entries of a table that
// holds a colour twice.
#pragma once

#include <stdint.h>

#include <span>
#include <string>

#include "make/reading.hpp"

// The first picture of the GIF file on its logical screen, as libavcodec shows it, but as a
// PAL8 frame of the screen's size: the picture's indices at its place, and as the palette the
// colour table that it uses (its own, or the file's), its transparent entry (that of the
// graphic control extension before it) of alpha 0, and black of alpha 0 past the table's end.
// Around a picture smaller than the screen, the file's background colour, or transparency
// where the picture has a transparent entry or the file no colour table; where the picture's
// table of 256 has no entry for that, the frame is of colours (BGRA). The logical screen is
// bounded as any picture. Null, with why in error, for a file that is damaged or cut short
// before the end of that picture.
frame_pointer read_gif(std::span<const uint8_t> file, std::string& error);
