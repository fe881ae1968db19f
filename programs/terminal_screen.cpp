#include "programs/terminal_screen.hpp"

#include <chafa.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "programs/dac_colour.hpp"

namespace {

constexpr int rgb_bytes = 3;

// The frame seen through the DAC, as RGB: a screen has no transparent parts.
std::vector<guint8> screen_pixels(const hosted_vga_state& vga)
{
    std::vector<guint8> pixels(frame_size * rgb_bytes);
    for (uint32_t i = 0; i < frame_size; ++i) {
        const uint8_t* colour = vga.dac + vga.frame[i] * 3;
        for (int c = 0; c < 3; ++c) pixels[i * rgb_bytes + c] = dac_component_8bit(colour[c]);
    }
    return pixels;
}

struct terminal_geometry {
    int columns = 80;
    int rows = 24;
    // A cell's size in pixels; a terminal that does not say is taken to have cells twice as
    // tall as wide, as most have.
    int cell_width = 10;
    int cell_height = 20;
};

terminal_geometry terminal_size(int fd)
{
    terminal_geometry size;
    winsize window = {};
    if (ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) return size;
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row) {
        size.cell_width = window.ws_xpixel / window.ws_col;
        size.cell_height = window.ws_ypixel / window.ws_row;
    }
    return size;
}

ChafaPixelMode best_pixel_mode(const ChafaTermInfo* info)
{
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) return CHAFA_PIXEL_MODE_KITTY;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return CHAFA_PIXEL_MODE_SIXELS;
    return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasMode best_canvas_mode(const ChafaTermInfo* info, ChafaPixelMode pixel_mode)
{
    // Graphics carry their own colours: true colour has sixels take their palette from the
    // picture.
    if (pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS || chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        return CHAFA_CANVAS_MODE_TRUECOLOR;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        return CHAFA_CANVAS_MODE_INDEXED_256;
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

} // namespace

void show_in_terminal(const hosted_vga_state& vga, int fd)
{
    const terminal_geometry size = terminal_size(fd);
    // As wide as the terminal, unless that would not fit its height (one line kept for the
    // prompt); 4:3 in pixels, so as many rows as the cells' shape asks.
    int columns = size.columns;
    int picture_rows = columns * size.cell_width * 3 / (size.cell_height * 4);
    if (picture_rows > size.rows - 1 && size.rows > 1) {
        picture_rows = size.rows - 1;
        columns = picture_rows * size.cell_height * 4 / (size.cell_width * 3);
    }
    if (picture_rows < 1) picture_rows = 1;

    gchar** environment = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    g_strfreev(environment);

    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_BLOCK);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, columns, picture_rows);
    chafa_canvas_config_set_cell_geometry(config, size.cell_width, size.cell_height);
    const ChafaPixelMode pixel_mode = best_pixel_mode(info);
    chafa_canvas_config_set_canvas_mode(config, best_canvas_mode(info, pixel_mode));
    chafa_canvas_config_set_pixel_mode(config, pixel_mode);
    chafa_canvas_config_set_symbol_map(config, symbols);

    ChafaCanvas* canvas = chafa_canvas_new(config);
    const std::vector<guint8> pixels = screen_pixels(vga);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels.data(), frame_width, frame_height,
                                 frame_width * rgb_bytes);
    GString* text = chafa_canvas_print(canvas, info);
    g_string_append(text, "\033[0m\n");
    for (gsize done = 0; done < text->len;) {
        const ssize_t put = write(fd, text->str + done, text->len - done);
        if (put <= 0) break;
        done += static_cast<gsize>(put);
    }

    g_string_free(text, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(info);
}
