#include "make/fitting.hpp"

#include <math.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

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

// A colour with its alpha, its red, green and blue shown over black.
uint32_t over_black(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const auto times = [a](unsigned c) { return (c * a + 127) / 255; };
    return times(r) | times(g) << 8 | times(b) << 16 | uint32_t{a} << 24;
}

// RGBA pixels of 8 bits, in memory order, width x height, row after row.
struct rgba_pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The source converted, or scaled to width x height, into RGBA by libswscale, with the
// picture's YUV range and coefficients.
bool scale_to_rgba(const AVFrame& picture, const AVFrame& source, int width, int height, int flags, rgba_pixels& out,
                   std::string& error)
{
    bool full_range = picture.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = with_range(static_cast<AVPixelFormat>(source.format), full_range);
    const scaler_pointer scaler(sws_getContext(source.width, source.height, format, width, height, AV_PIX_FMT_RGBA,
                                               flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                               nullptr, nullptr, nullptr));
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(format);
        error = std::string("its pixel format (") + (name ? name : "unknown") + ") cannot be converted";
        return false;
    }
    if (is_yuv(format)) {
        const int* coefficients = sws_getCoefficients(picture.colorspace);
        sws_setColorspaceDetails(scaler.get(), coefficients, full_range, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height, 0);
    uint8_t* const destination[4] = {reinterpret_cast<uint8_t*>(out.pixels.data())};
    const int strides[4] = {width * 4};
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, destination, strides);
    return true;
}

// The shown part converted, or scaled, into RGBA. A picture with transparency is composited
// over black first, its alpha kept, so that the colour of invisible pixels does not bleed
// into the edges.
bool to_rgba(const AVFrame& picture, const AVFrame& shown, int width, int height, int flags, rgba_pixels& out,
             std::string& error)
{
    if (!has_alpha(shown)) return scale_to_rgba(picture, shown, width, height, flags, out, error);
    rgba_pixels straight;
    if (!scale_to_rgba(picture, shown, shown.width, shown.height, SWS_POINT, straight, error)) return false;
    frame_pointer opaque(av_frame_alloc());
    if (!opaque) return error = "out of memory", false;
    opaque->format = AV_PIX_FMT_RGBA;
    opaque->width = shown.width;
    opaque->height = shown.height;
    if (av_frame_get_buffer(opaque.get(), 0) < 0) return error = "out of memory", false;
    for (int y = 0; y < shown.height; ++y) {
        uint8_t* row = opaque->data[0] + y * opaque->linesize[0];
        for (int x = 0; x < shown.width; ++x) {
            const uint32_t c = straight.pixels[size_t(y) * shown.width + x];
            const uint32_t dark = over_black(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24));
            memcpy(row + x * 4, &dark, 4);
        }
    }
    return scale_to_rgba(picture, *opaque, width, height, flags, out, error);
}

// The palette index of each pixel of a picture with a palette (its first plane), sampled to
// width x height by libswscale as nearest neighbours, the indices taken as grey levels.
std::vector<uint8_t> sampled_indices(const AVFrame& shown, int width, int height)
{
    std::vector<uint8_t> indices(size_t(width) * height);
    const scaler_pointer scaler(sws_getContext(shown.width, shown.height, AV_PIX_FMT_GRAY8, width, height,
                                               AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    uint8_t* const destination[4] = {indices.data()};
    const int strides[4] = {width};
    const uint8_t* const source[4] = {shown.data[0]};
    sws_scale(scaler.get(), source, shown.linesize, 0, shown.height, destination, strides);
    return indices;
}

// Pixel art enlarged by whole factors: each block of factor_x x factor_y values (colours or
// palette indices) taken as the value that most of it holds, the lowest of equals. Nothing
// where fewer than half of the blocks are of one value: that is a picture to be filtered.
template <typename Value>
std::optional<std::vector<Value>> majority_of_blocks(const Value* values, size_t stride, int width, int height,
                                                     int factor_x, int factor_y)
{
    const int across = width / factor_x, down = height / factor_y;
    std::vector<Value> result(size_t(across) * down), block(size_t(factor_x) * factor_y);
    size_t uniform = 0;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            for (int y = 0; y < factor_y; ++y)
                std::copy_n(values + (size_t(by) * factor_y + y) * stride + size_t(bx) * factor_x, factor_x,
                            block.begin() + size_t(y) * factor_x);
            std::sort(block.begin(), block.end());
            if (block.front() == block.back()) ++uniform;
            Value best = block.front();
            size_t best_run = 0;
            for (size_t i = 0; i < block.size();) {
                size_t j = i;
                while (j < block.size() && block[j] == block[i]) ++j;
                if (j - i > best_run) best_run = j - i, best = block[i];
                i = j;
            }
            result[size_t(by) * across + bx] = best;
        }
    if (uniform * 2 < result.size()) return std::nullopt;
    return result;
}

// The distinct colours (red, green, blue) of colours, up to limit of them.
std::unordered_set<uint32_t> distinct_up_to(const std::vector<uint32_t>& colours, size_t limit)
{
    std::unordered_set<uint32_t> seen;
    for (const uint32_t c : colours)
        if (seen.insert(c & 0xFFFFFF).second && seen.size() >= limit) break;
    return seen;
}

// The colour of a palette entry, a native-endian word of alpha, red, green and blue, over
// black.
uint32_t entry_over_black(uint32_t argb)
{
    return over_black(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
}

// A picture with a palette sampled to its place as its own indices: pixel for pixel, by blocks
// or by nearest neighbours; filtered where it is none of these (its colours are then scaled).
sampling sample_indices(const AVFrame& shown, const fit_geometry& g, scale_mode scale, std::vector<uint8_t>& indices)
{
    const int w = shown.width, h = shown.height;
    if (w == g.width && h == g.height) {
        indices.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) memcpy(indices.data() + size_t(y) * w, shown.data[0] + y * shown.linesize[0], w);
        return sampling::same;
    }
    if (w % g.width == 0 && h % g.height == 0) {
        if (auto blocks = majority_of_blocks(shown.data[0], size_t(shown.linesize[0]), w, h, w / g.width, h / g.height)) {
            indices = std::move(*blocks);
            return sampling::blocks;
        }
    }
    if (scale != scale_mode::nearest) return sampling::filtered;
    indices = sampled_indices(shown, g.width, g.height);
    return indices.empty() ? sampling::filtered : sampling::nearest;
}

// Any other picture's colours at its place: pixel for pixel, by blocks, or scaled by nearest
// neighbours or the filter. full is the picture converted at its own size, where that was
// needed.
bool sample_colours(const AVFrame& picture, const AVFrame& shown, const fit_geometry& g, scale_mode scale,
                    sampling& how, std::vector<uint32_t>& place, rgba_pixels& full, std::string& error)
{
    const int w = shown.width, h = shown.height;
    const bool same = w == g.width && h == g.height, whole = w % g.width == 0 && h % g.height == 0;
    if (same || whole) {
        if (!to_rgba(picture, shown, w, h, SWS_POINT, full, error)) return false;
        if (same) {
            how = sampling::same;
            place = std::move(full.pixels);
            return true;
        }
        if (auto blocks = majority_of_blocks(full.pixels.data(), size_t(w), w, h, w / g.width, h / g.height)) {
            how = sampling::blocks;
            place = std::move(*blocks);
            return true;
        }
    }
    how = scale == scale_mode::nearest ? sampling::nearest : sampling::filtered;
    return true;
}

// The picture's own colours, up to 257 of them, where they can be counted cheaply: not for
// YUV (a JPEG).
bool own_colours(const AVFrame& picture, const AVFrame& shown, const uint32_t (&palette)[256], rgba_pixels& full,
                 std::unordered_set<uint32_t>& own, std::string& error)
{
    if (shown.format == AV_PIX_FMT_PAL8) {
        std::vector<uint32_t> used(size_t(shown.width) * shown.height);
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                used[size_t(y) * shown.width + x] = entry_over_black(palette[shown.data[0][y * shown.linesize[0] + x]]);
        own = distinct_up_to(used, 257);
    } else if (!is_yuv(static_cast<AVPixelFormat>(shown.format))) {
        if (full.pixels.empty() && !to_rgba(picture, shown, shown.width, shown.height, SWS_POINT, full, error))
            return false;
        own = distinct_up_to(full.pixels, 257);
    }
    return true;
}

// The place's pixels on the black screen; with marked, those more than half transparent
// marked clear (else they are the black that they show over).
void place_on_screen(const std::vector<uint32_t>& place, const fit_geometry& g, bool marked, fitted_picture& fitted)
{
    fitted.colours.assign(rgba_screen_size, 0);
    fitted.clear.assign(frame_size, 0);
    bool any_clear = false;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const uint32_t c = place[size_t(y) * g.width + x];
            const size_t at = size_t(g.top + y) * frame_width + g.left + x;
            memcpy(fitted.colours.data() + at * 4, &c, 4);
            if (marked && (c >> 24) < 128) fitted.clear[at] = 1, any_clear = true;
        }
    for (size_t i = 3; i < rgba_screen_size; i += 4) fitted.colours[i] = 0xFF;
    if (!any_clear) fitted.clear.clear();
}

} // namespace

fit_geometry fit_picture(int width, int height, AVRational pixel_aspect, fit_mode fit, scale_mode scale)
{
    fit_geometry g = {0, 0, width, height, 0, 0, frame_width, frame_height};
    if (fit == fit_mode::none) {
        g.crop_width = g.width = std::min(width, int(frame_width));
        g.crop_height = g.height = std::min(height, int(frame_height));
        g.crop_left = (width - g.crop_width) / 2;
        g.crop_top = (height - g.crop_height) / 2;
        g.left = (frame_width - g.width) / 2;
        g.top = (frame_height - g.height) / 2;
        return g;
    }
    if ((width == frame_width && height == frame_height) || fit == fit_mode::stretch) return g;

    const bool pixel_known = pixel_aspect.num > 0 && pixel_aspect.den > 0;
    const double pixel = pixel_known ? av_q2d(pixel_aspect) : 1.0;
    const double aspect = width * pixel / height;
    // The screen's 320 x 200 drawn in square pixels: art made for it, meant to fill it. Its
    // shape within 1 %, counted in whole numbers so that 1 % itself counts: the picture's
    // width x num / (height x den) to 320 / 200, the pixel's num / den in terms of at most
    // 2^16 (and a picture's sides are under 2^28), so that no product overflows.
    int num = 1, den = 1;
    if (pixel_known) av_reduce(&num, &den, pixel_aspect.num, pixel_aspect.den, 1 << 16);
    const int64_t shape = int64_t{width} * num * frame_height, screen = int64_t{height} * den * frame_width;
    if (std::abs(shape - screen) * 100 <= screen) return g;
    if (scale == scale_mode::nearest && fit == fit_mode::letterbox && width <= frame_width && height <= frame_height) {
        const int factor = std::min(frame_width / width, frame_height / height);
        g.width = width * factor;
        g.height = height * factor;
        g.left = (frame_width - g.width) / 2;
        g.top = (frame_height - g.height) / 2;
        return g;
    }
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

bool fit_to_screen(const AVFrame& picture, const make_options& options, fitted_picture& fitted, std::string& error)
{
    const fit_geometry g =
        fit_picture(picture.width, picture.height, picture.sample_aspect_ratio, options.fit, options.scale);

    // The part that is shown, as a frame of its own.
    const frame_pointer shown = croppable(picture);
    if (!shown) return error = "out of memory", false;
    shown->crop_left = static_cast<size_t>(g.crop_left);
    shown->crop_top = static_cast<size_t>(g.crop_top);
    shown->crop_right = static_cast<size_t>(picture.width - g.crop_left - g.crop_width);
    shown->crop_bottom = static_cast<size_t>(picture.height - g.crop_top - g.crop_height);
    av_frame_apply_cropping(shown.get(), AV_FRAME_CROP_UNALIGNED);

    // The place's pixels: the picture's own indices where it has a palette and is sampled, or
    // its colours.
    const bool paletted = shown->format == AV_PIX_FMT_PAL8;
    if (paletted) memcpy(fitted.palette, shown->data[1], sizeof fitted.palette);
    std::vector<uint8_t> indices;
    std::vector<uint32_t> place;
    rgba_pixels full;
    sampling how = sampling::filtered;
    if (paletted) how = sample_indices(*shown, g, options.scale, indices);
    else if (!sample_colours(picture, *shown, g, options.scale, how, place, full, error)) return false;

    std::unordered_set<uint32_t> own;
    if (how == sampling::filtered && !own_colours(picture, *shown, fitted.palette, full, own, error)) return false;
    if (indices.empty() && (how == sampling::filtered || how == sampling::nearest)) {
        rgba_pixels scaled;
        if (!to_rgba(picture, *shown, g.width, g.height, how == sampling::nearest ? SWS_POINT : SWS_LANCZOS, scaled,
                     error))
            return false;
        place = std::move(scaled.pixels);
    }
    for (const uint8_t i : indices) place.push_back(entry_over_black(fitted.palette[i]));
    // Told where the filter made colours of its own of a picture of few.
    fitted.blended_colours = 0;
    if (!own.empty() && own.size() <= 256 &&
        std::any_of(place.begin(), place.end(), [&](uint32_t c) { return c >> 24 == 0xFF && !own.count(c & 0xFFFFFF); }))
        fitted.blended_colours = int(own.size());

    place_on_screen(place, g, options.transparent >= 0, fitted);
    fitted.indices = std::move(indices);
    fitted.place = g;
    fitted.how = how;
    return true;
}
