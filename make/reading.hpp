// Reading a picture of any common kind from its file's bytes with libavformat and libavcodec.
#pragma once

#include <stdint.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/frame.h>
}

// The largest picture that is read: in pixels, since its decoded frame can take 8 bytes a
// pixel (16-bit RGBA), and along either side, which bounds the scaler's tables.
inline constexpr int64_t max_picture_pixels = 40'000'000;
inline constexpr int max_picture_side = 16384;

// Whether a picture of width x height pixels is over those bounds, and the line that refuses it.
bool too_large(int64_t width, int64_t height);
std::string size_refusal(int64_t width, int64_t height);

// Why a picture whose data is not as its kind says was not read.
inline constexpr char picture_damaged[] = "the picture is damaged or cut short";

struct frame_deleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using frame_pointer = std::unique_ptr<AVFrame, frame_deleter>;

// The first picture in file (the first frame of an animation), or null with why it could not
// be read in error. Only the demuxers of still pictures are used (PNG, JPEG, GIF, BMP, TIFF,
// WebP, PCX, PPM, PGM, PBM and IFF): a playlist, a list of other files or a stream is
// not a picture, and nothing else is opened. A GIF that one of them finds is read by
// read_gif(), for its indices. Where the probe of the bytes finds none of these, the extension
// of name (".pgm", say), where it has one, names the one demuxer that tries it: a PGM whose
// header is on one line, which netpbm allows, is read so. frame->sample_aspect_ratio is the
// shape of its pixels where the file tells it, 0/1 otherwise.
frame_pointer read_picture(std::span<const uint8_t> file, std::string& error, std::string_view name = {});
