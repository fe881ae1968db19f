#include "make/fitting.hpp"

#include <math.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "make/reading.hpp"

namespace {

// The screen's shape as it is seen, and its pixels' width to height.
constexpr double screen_aspect = 4.0 / 3.0;
constexpr int pixel_width = 5, pixel_height = 6;

struct scaler_deleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

int rounded_within(double value, int most)
{
    return std::clamp(static_cast<int>(lround(value)), 1, most);
}

// libswscale takes full-range YUV as the "J" formats of old.
AVPixelFormat with_range(AVPixelFormat format, bool& full_range)
{
    constexpr struct {
        AVPixelFormat j, plain;
    } pairs[] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                 {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                 {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                 {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                 {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    for (const auto& pair : pairs) {
        if (format == pair.j) {
            full_range = true;
            return pair.plain;
        }
    }
    return format;
}

using scaler_pointer = std::unique_ptr<SwsContext, scaler_deleter>;

// A frame over the same pixels; or, for a picture whose pixels are bits (a 1-bit picture, say),
// which cannot be cropped where they lie, its pixels unpacked to 24-bit RGB. Null when there
// is no memory for it.
frame_pointer croppable(const AVFrame& picture)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    if (!format || !(format->flags & AV_PIX_FMT_FLAG_BITSTREAM)) return frame_pointer(av_frame_clone(&picture));
    frame_pointer unpacked(av_frame_alloc());
    if (!unpacked) return nullptr;
    unpacked->format = AV_PIX_FMT_RGB24;
    unpacked->width = picture.width;
    unpacked->height = picture.height;
    const AVPixelFormat bits = static_cast<AVPixelFormat>(picture.format);
    const scaler_pointer scaler(sws_getContext(picture.width, picture.height, bits, picture.width, picture.height,
                                               AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler || av_frame_get_buffer(unpacked.get(), 0) < 0) return nullptr;
    sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, unpacked->data, unpacked->linesize);
    return unpacked;
}


// The shown part of a picture with transparency, composited over black before it is
// scaled, so that the colour of invisible pixels does not bleed into the edges: RGBA of 8
// bits, every alpha opaque. Null when there is no memory for it.
frame_pointer over_black(const AVFrame& shown)
{
    frame_pointer opaque(av_frame_alloc());
    if (!opaque) return nullptr;
    opaque->format = AV_PIX_FMT_RGBA;
    opaque->width = shown.width;
    opaque->height = shown.height;
    const scaler_pointer scaler(sws_getContext(shown.width, shown.height, static_cast<AVPixelFormat>(shown.format),
                                               shown.width, shown.height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                               nullptr, nullptr));
    if (!scaler || av_frame_get_buffer(opaque.get(), 0) < 0) return nullptr;
    sws_scale(scaler.get(), shown.data, shown.linesize, 0, shown.height, opaque->data, opaque->linesize);
    for (int y = 0; y < shown.height; ++y) {
        uint8_t* pixel = opaque->data[0] + y * opaque->linesize[0];
        for (int x = 0; x < shown.width; ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((pixel[c] * alpha + 127) / 255);
            pixel[3] = 0xFF;
        }
    }
    return opaque;
}

bool has_alpha(const AVFrame& frame)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return format && (format->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Whether libswscale is to be told the range and coefficients of the picture's YUV: not for
// RGB, palettes or grey, whose levels are full unless the file says otherwise.
bool is_yuv(AVPixelFormat pixel_format)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(pixel_format);
    return format && !(format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && format->nb_components >= 3;
}

// Whether the shown part is pixel art enlarged by whole factors, across and down: at most 256
// colours, each block of factor_x x factor_y pixels of one colour. Its pixels are then sampled
// rather than blended, so that it keeps its colours; a dithered picture of few colours is not
// such a picture, and is scaled as any other. Seen in RGBA, within the bound of its pixels.
bool is_enlarged_pixel_art(const AVFrame& shown, int factor_x, int factor_y)
{
    const frame_pointer opaque = over_black(shown);
    if (!opaque) return false;
    const auto colour_at = [&](int x, int y) {
        uint32_t colour;
        memcpy(&colour, opaque->data[0] + y * opaque->linesize[0] + x * 4, sizeof colour);
        return colour;
    };
    std::unordered_set<uint32_t> colours;
    for (int y = 0; y < opaque->height; ++y)
        for (int x = 0; x < opaque->width; ++x) {
            const uint32_t colour = colour_at(x, y);
            if (colour != colour_at(x - x % factor_x, y - y % factor_y)) return false;
            if (colours.insert(colour).second && colours.size() > 256) return false;
        }
    return true;
}

} // namespace

fit_geometry fit_picture(int width, int height, AVRational pixel_aspect, fit_mode fit)
{
    fit_geometry g = {0, 0, width, height, 0, 0, frame_width, frame_height};
    if ((width == frame_width && height == frame_height) || fit == fit_mode::stretch) return g;

    const double pixel = pixel_aspect.num > 0 && pixel_aspect.den > 0 ? av_q2d(pixel_aspect) : 1.0;
    const double aspect = width * pixel / height;
    const bool wider = aspect > screen_aspect;
    if (fit == fit_mode::crop) {
        if (wider) {
            g.crop_width = rounded_within(height * screen_aspect / pixel, width);
            g.crop_left = (width - g.crop_width) / 2;
        } else {
            g.crop_height = rounded_within(width * pixel / screen_aspect, height);
            g.crop_top = (height - g.crop_height) / 2;
        }
        return g;
    }
    // The picture as wide as the screen, or as high, and as much of the other as its shape
    // takes, counted in the screen's pixels of 5 to 6.
    if (wider) g.height = rounded_within(frame_width * pixel_width / (aspect * pixel_height), frame_height);
    else g.width = rounded_within(frame_height * pixel_height * aspect / pixel_width, frame_width);
    g.left = (frame_width - g.width) / 2;
    g.top = (frame_height - g.height) / 2;
    return g;
}

bool fit_to_screen(const AVFrame& picture, fit_mode fit, rgba_screen& screen, fitted_picture& fitted,
                   std::string& error)
{
    // A mode 13h screen enlarged by a whole factor (640 x 400, say), its pixels blocks of one
    // colour, as pixel art is, is taken as the screen that it was, whatever its shape.
    const int factor = picture.width / frame_width;
    const bool enlarged_screen = factor >= 2 && picture.width == factor * frame_width &&
                                 picture.height == factor * frame_height &&
                                 is_enlarged_pixel_art(picture, factor, factor);
    const fit_geometry g = enlarged_screen
                               ? fit_geometry{0, 0, picture.width, picture.height, 0, 0, frame_width, frame_height}
                               : fit_picture(picture.width, picture.height, picture.sample_aspect_ratio, fit);

    // The part that is shown, as a frame of its own.
    const frame_pointer shown = croppable(picture);
    if (!shown) {
        error = "out of memory";
        return false;
    }
    shown->crop_left = static_cast<size_t>(g.crop_left);
    shown->crop_top = static_cast<size_t>(g.crop_top);
    shown->crop_right = static_cast<size_t>(picture.width - g.crop_left - g.crop_width);
    shown->crop_bottom = static_cast<size_t>(picture.height - g.crop_top - g.crop_height);
    av_frame_apply_cropping(shown.get(), AV_FRAME_CROP_UNALIGNED);

    // Transparent parts over black, before any scaling.
    frame_pointer opaque;
    if (has_alpha(*shown)) {
        opaque = over_black(*shown);
        if (!opaque) {
            error = "out of memory";
            return false;
        }
    }
    const AVFrame& source = opaque ? *opaque : *shown;

    bool full_range = picture.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = with_range(static_cast<AVPixelFormat>(source.format), full_range);
    // A picture of its place's size is converted pixel for pixel, and so is pixel art that
    // fits by a whole factor; any other is resampled.
    const bool whole_factor = source.width % g.width == 0 && source.height % g.height == 0;
    const bool same_size = source.width == g.width && source.height == g.height;
    const bool sampled = enlarged_screen ||
                         (whole_factor && (same_size || is_enlarged_pixel_art(source, source.width / g.width,
                                                                               source.height / g.height)));
    const int flags = (sampled ? SWS_POINT : SWS_LANCZOS) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                      SWS_FULL_CHR_H_INP;
    const scaler_pointer scaler(sws_getContext(
        source.width, source.height, format, g.width, g.height, AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr));
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(format);
        error = std::string("its pixel format (") + (name ? name : "unknown") + ") cannot be converted";
        return false;
    }
    if (is_yuv(format)) {
        const int* coefficients = sws_getCoefficients(picture.colorspace);
        sws_setColorspaceDetails(scaler.get(), coefficients, full_range, coefficients, 1, 0, 1 << 16, 1 << 16);
    }

    screen.assign(rgba_screen_size, 0);
    for (size_t i = 3; i < rgba_screen_size; i += 4) screen[i] = 0xFF;
    constexpr int stride = frame_width * 4;
    uint8_t* const destination[4] = {screen.data() + (g.top * frame_width + g.left) * 4};
    const int destination_strides[4] = {stride};
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, destination, destination_strides);
    fitted.bars = g.width < frame_width || g.height < frame_height;
    fitted.sampled = sampled;
    return true;
}
