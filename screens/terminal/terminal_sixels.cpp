#include "screens/terminal/terminal_sixels.hpp"

#include <sixel.h>

#include <new>
#include <vector>

#include "screens/scaler.hpp"
#include "screens/screen_rgb.hpp"

namespace {

extern "C" int appended(char* data, int size, void* text)
{
    static_cast<std::string*>(text)->append(data, static_cast<size_t>(size));
    return size;
}

// The image of width x height pixels.
std::string sixel_drawing(const vga_state& vga, int width, int height)
{
    // The frame's indices scaled: a sixel image holds 256 colours, as the DAC does.
    std::vector<uint8_t> indices;
    try {
        indices = scaled_indices(vga, width, height);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint32_t colours[dac_registers];
    dac_colours(vga, colours);
    unsigned char palette[dac_registers * 3];
    for (int i = 0; i < dac_registers; ++i)
        for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<unsigned char>(colours[i] >> (16 - 8 * c));

    std::string text;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    SIXELSTATUS status = sixel_output_new(&output, appended, &text, nullptr);
    if (SIXEL_SUCCEEDED(status)) status = sixel_dither_new(&dither, dac_registers, nullptr);
    if (SIXEL_SUCCEEDED(status)) {
        sixel_dither_set_palette(dither, palette);
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        status = sixel_encode(indices.data(), width, height, 8, dither, output);
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    return SIXEL_SUCCEEDED(status) ? text : std::string();
}

} // namespace

// Terminals leave the cursor in different places after an image: xterm in its last line,
// foot and mlterm in the line under it (scrolling the screen if that is below the bottom),
// and where it was when sixel scrolling is off (DECSDM). So the room is made first: as many
// new lines as the picture has rows, which scroll the screen now if they must, and back up to
// the first. From that line, saved (DECSC), the image is drawn without scrolling; then the
// cursor goes back to it (DECRC) and down past the picture, wherever the terminal had left
// it.
std::string sixels_in_cells(const vga_state& vga, int columns, int rows, int cell_width, int cell_height)
{
    const std::string image = sixel_drawing(vga, columns * cell_width, rows * cell_height);
    if (image.empty()) return image;
    const std::string lines = std::to_string(rows);
    return "\r" + std::string(static_cast<size_t>(rows), '\n') + "\033[" + lines + "A\0337" + image + "\0338\033[" +
           lines + "B";
}
