// The frame scaled to any size, the one way that every screen scales it (the windows, the
// sixels, the thumbnailer), so that all of them show the same pixels.
//
// Larger than the frame, it is scaled sharp, on each axis apart: each frame pixel repeated the
// whole number of times at or above the scale (3 for 2.4 times), then filtered linearly down to
// the size. Each frame pixel then covers its own share of the screen, so that every one looks
// as wide as the next, and an edge is blended over one screen pixel at most. Smaller than the
// frame, each screen pixel is the average of the frame pixels that it covers, so that thin
// lines and dithering keep their tone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "vga/vga.hpp"

class frame_scaler {
public:
    // A scaler of the 320 x 200 frame to width x height pixels, both at least 1. Throws
    // std::bad_alloc when there is not the memory for its tables.
    frame_scaler(int width, int height);

    int width() const { return static_cast<int>(columns.first.size()); }
    int height() const { return static_cast<int>(rows.first.size()); }

    // Rows first to first + count of the frame through the DAC (frame_rgb's bytes) scaled, as
    // 0xFFRRGGBB (opaque, for the readers that take the top byte for alpha), rows stride
    // pixels apart.
    void rgb_rows(const uint8_t* frame_rgb, int first, int count, uint32_t* out, size_t stride) const;
    // The same as red, green and blue bytes, rows stride bytes apart.
    void rgb_rows(const uint8_t* frame_rgb, int first, int count, uint8_t* out, size_t stride) const;
    // Rows first to first + count of the frame's register numbers, each pixel the frame pixel
    // under its middle: for the screens that show the DAC's own colours and no blend of them
    // (the sixels, an X screen of 256 colours in a map).
    void index_rows(const uint8_t* frame, int first, int count, uint8_t* out, size_t stride) const;

    // Each screen pixel's share of the frame pixels along one axis: pixel i takes
    // weights[offset[i]...offset[i + 1]) of the frame pixels from first[i] on.
    struct axis {
        axis(int frame_length, int length);
        std::vector<int> first;
        std::vector<uint32_t> offset;
        std::vector<uint16_t> weights;
        // The frame pixel under the middle of each screen pixel.
        std::vector<int> middle;
    };

private:
    template <typename pixel_writer>
    void scaled_rows(const uint8_t* frame_rgb, int first, int count, const pixel_writer& write) const;

    axis columns, rows;
};

// The whole screen scaled to width x height, as red, green and blue bytes, rows one after
// another: for a PNG or a terminal. Throws std::bad_alloc without the memory.
std::vector<uint8_t> scaled_rgb(const vga_state& vga, int width, int height);
// The whole frame's register numbers scaled to width x height, each pixel the frame pixel under
// its middle. Throws std::bad_alloc without the memory.
std::vector<uint8_t> scaled_indices(const vga_state& vga, int width, int height);
