// Reading a picture file of any common kind with libavformat and libavcodec.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

// The largest picture that is read, in pixels: its decoded frame can take 8 bytes a pixel
// (16-bit RGBA), so this bounds the memory to some 400 MB.
inline constexpr int64_t max_picture_pixels = 50'000'000;

struct frame_deleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using frame_pointer = std::unique_ptr<AVFrame, frame_deleter>;

// The first picture of the file at path (the first frame of an animation), or null with why
// it could not be read in error. frame->sample_aspect_ratio is the shape of its pixels where
// the file tells it, 0/1 otherwise.
frame_pointer read_picture(const std::string& path, std::string& error);
