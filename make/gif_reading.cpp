#include "make/gif_reading.hpp"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

struct gif_closer {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using gif_pointer = std::unique_ptr<GifFileType, gif_closer>;

// The file's bytes as giflib reads them, from memory.
struct memory_input {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* buffer, int size)
{
    memory_input& input = *static_cast<memory_input*>(gif->UserData);
    const size_t count = std::min(static_cast<size_t>(size), input.bytes.size() - input.at);
    memcpy(buffer, input.bytes.data() + input.at, count);
    input.at += count;
    return static_cast<int>(count);
}

frame_pointer failed(std::string& error, int gif_error)
{
    error = gif_error == D_GIF_ERR_NOT_ENOUGH_MEM ? strerror(ENOMEM) : picture_damaged;
    return nullptr;
}

// The records up to the first picture's descriptor, which is read: transparent is the entry
// that the last graphic control extension before it makes transparent (-1 for none, as its
// flag may say), as libavcodec takes it. False where there is no picture or giflib fails.
bool read_to_first_picture(GifFileType* gif, int& transparent)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE) return false;
        int label;
        GifByteType* block;
        if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return false;
        GraphicsControlBlock control;
        if (label == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
}

// An entry of a colour table as a PAL8 palette's word (native-endian alpha, red, green,
// blue): black of alpha 0 past the table's end, as libavcodec leaves it.
uint32_t entry_word(const ColorMapObject& table, int entry)
{
    if (entry >= table.ColorCount) return 0;
    const GifColorType& c = table.Colors[entry];
    return 0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
}

// The part of the screen that the picture covers, within the screen.
struct placement {
    int left, top, width, height;
};

// The entry that shows around the picture the colour around (a word as entry_word's), where
// the palette has one: the transparent entry for transparency, the file's background entry
// where the picture takes the file's table, else an entry of that colour, or one past the
// table's end given it. -1 where a table of 256 has none.
int entry_around(uint32_t (&palette)[256], int count, int transparent, int background, bool file_table, uint32_t around)
{
    if (around >> 24 == 0 && transparent >= 0) return transparent;
    if (around >> 24 != 0 && file_table) return background;
    const auto found = std::find(std::begin(palette), std::end(palette), around);
    if (found != std::end(palette)) return int(found - std::begin(palette));
    if (count == 256) return -1;
    palette[count] = around;
    return count;
}

// The indexed frame as colours: the palette's within the picture's place, around elsewhere.
frame_pointer as_colours(const AVFrame& indexed, const placement& place, uint32_t around)
{
    frame_pointer colours(av_frame_alloc());
    if (!colours) return nullptr;
    colours->format = AV_PIX_FMT_BGRA;
    colours->width = indexed.width;
    colours->height = indexed.height;
    colours->sample_aspect_ratio = indexed.sample_aspect_ratio;
    if (av_frame_get_buffer(colours.get(), 0) < 0) return nullptr;
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(indexed.data[1]);
    for (int y = 0; y < indexed.height; ++y)
        for (int x = 0; x < indexed.width; ++x) {
            const bool inside = x >= place.left && x < place.left + place.width && y >= place.top &&
                                y < place.top + place.height;
            const uint32_t word = inside ? palette[indexed.data[0][ptrdiff_t{y} * indexed.linesize[0] + x]] : around;
            memcpy(colours->data[0] + ptrdiff_t{y} * colours->linesize[0] + x * 4, &word, 4);
        }
    return colours;
}

} // namespace

frame_pointer read_gif(std::span<const uint8_t> file, std::string& error)
{
    memory_input input = {file, 0};
    int opening = D_GIF_SUCCEEDED;
    const gif_pointer gif(DGifOpen(&input, read_memory, &opening));
    if (!gif) return failed(error, opening);
    const int screen_width = gif->SWidth, screen_height = gif->SHeight;
    if (too_large(screen_width, screen_height)) {
        error = size_refusal(screen_width, screen_height);
        return nullptr;
    }
    if (screen_width == 0 || screen_height == 0) return failed(error, D_GIF_ERR_NO_SCRN_DSCR);
    int transparent = -1;
    if (!read_to_first_picture(gif.get(), transparent)) return failed(error, gif->Error);

    // The picture takes its own table, else the file's. One with neither is damaged, as
    // libavcodec reads it, and so is one that does not start on the screen; one of no pixels
    // or wider than the screen too, whose rows libavcodec reads at the screen's width, out of
    // step with them.
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* table = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!table || image.Width == 0 || image.Height == 0 || image.Width > screen_width || image.Left >= screen_width ||
        image.Top >= screen_height)
        return failed(error, D_GIF_ERR_IMAGE_DEFECT);
    // What lies past the screen's right or bottom edge is cut off.
    const placement place = {image.Left, image.Top, std::min(image.Width, screen_width - image.Left),
                             std::min(image.Height, screen_height - image.Top)};

    frame_pointer frame(av_frame_alloc());
    if (!frame) return failed(error, D_GIF_ERR_NOT_ENOUGH_MEM);
    frame->format = AV_PIX_FMT_PAL8;
    frame->width = screen_width;
    frame->height = screen_height;
    // The shape of the pixels, where the screen's descriptor gives it.
    if (gif->AspectByte != 0) frame->sample_aspect_ratio = {gif->AspectByte + 15, 64};
    if (av_frame_get_buffer(frame.get(), 0) < 0) return failed(error, D_GIF_ERR_NOT_ENOUGH_MEM);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = entry_word(*table, i);
    if (transparent >= 0) palette[transparent] &= 0x00FFFFFF;

    // Around a picture smaller than the screen, libavcodec shows the file's background
    // colour where the picture has no transparent entry and the file has a table, else
    // transparency.
    const uint32_t around = transparent < 0 && gif->SColorMap ? entry_word(*gif->SColorMap, gif->SBackGroundColor) : 0;
    int around_entry = 0;
    if (place.left > 0 || place.top > 0 || place.width < screen_width || place.height < screen_height) {
        around_entry = entry_around(palette, table->ColorCount, transparent, gif->SBackGroundColor,
                                    table == gif->SColorMap, around);
        for (int y = 0; y < screen_height; ++y)
            memset(frame->data[0] + ptrdiff_t{y} * frame->linesize[0], std::max(around_entry, 0), size_t(screen_width));
    }
    memcpy(frame->data[1], palette, sizeof palette);

    // The rows come in the file's order, interlaced in four passes (every 8th from row 0,
    // every 8th from 4, every 4th from 2, every 2nd from 1) where the descriptor says so; once
    // the rows on the screen are all read, the rest is not.
    constexpr int interlaced_starts[] = {0, 4, 2, 1}, interlaced_steps[] = {8, 8, 4, 2};
    constexpr int plain_starts[] = {0}, plain_steps[] = {1};
    const std::span<const int> starts = image.Interlace ? std::span<const int>(interlaced_starts) : plain_starts;
    const std::span<const int> steps = image.Interlace ? std::span<const int>(interlaced_steps) : plain_steps;
    std::vector<GifPixelType> row(size_t(image.Width));
    int rows_to_read = place.height;
    for (size_t pass = 0; pass < starts.size() && rows_to_read > 0; ++pass)
        for (int y = starts[pass]; y < image.Height && rows_to_read > 0; y += steps[pass]) {
            if (DGifGetLine(gif.get(), row.data(), image.Width) == GIF_ERROR) return failed(error, gif->Error);
            if (y >= place.height) continue;
            uint8_t* const at = frame->data[0] + ptrdiff_t{place.top + y} * frame->linesize[0] + place.left;
            memcpy(at, row.data(), size_t(place.width));
            --rows_to_read;
        }
    if (around_entry >= 0) return frame;
    frame_pointer colours = as_colours(*frame, place, around);
    if (!colours) return failed(error, D_GIF_ERR_NOT_ENOUGH_MEM);
    return colours;
}
