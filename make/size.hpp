// Fitting the packed picture in the viewer's buffer: a noisy picture packs badly, and rows are
// given up to simpler versions of themselves, those that lose least for the bytes that they
// save first, until it fits.
#pragma once

#include <stddef.h>

#include <vector>

#include "make/images.hpp"

// The frame that fits, and how many of its rows were made simpler, at each step.
struct sized_frame {
    std::vector<uint8_t> pixels;
    int simpler_version_rows = 0; // taken from a later version of the screen (undithered)
    int merged_rows = 0;          // with runs of nearly equal colours made one colour
    int coarse_rows = 0;          // in blocks of 3 pixels of one colour
    bool fits = false;
};

// The rows of screen's first version, those that the packed frame cannot afford replaced,
// step by step, by simpler ones until the frame packs into at most budget bytes: the rows of
// each later version, then rows of the last whose nearly equal neighbours are merged, more
// and more loosely, and at last rows of 3-pixel blocks, which pack in under 215 bytes where
// no register is apart. At each step the rows that come least further from picture (the
// fitted colours) for each byte that they save go first, and only as many as are needed.
// The pixels of the register apart (a transparent one; -1 for none) stay, and no other pixel
// takes it.
sized_frame fit_in_size(const indexed_screen& screen, const rgba_screen& picture, size_t budget, int apart);

// The size of the frame's rows packed, one after another: whether it fits as it is.
size_t packed_frame_size(const std::vector<uint8_t>& pixels);
