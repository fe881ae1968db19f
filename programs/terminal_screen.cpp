#include "programs/terminal_screen.hpp"

#include <chafa.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "programs/dac_colour.hpp"

namespace {

constexpr int rgba_bytes = 4;
// A terminal cell is about twice as tall as it is wide, so a 4:3 picture takes 3/8 as many
// rows as columns.
constexpr int rows_per_8_columns = 3;

// The frame seen through the DAC, as RGBA.
std::vector<guint8> screen_pixels(const hosted_vga_state& vga)
{
    std::vector<guint8> pixels(frame_size * rgba_bytes);
    for (uint32_t i = 0; i < frame_size; ++i) {
        const uint8_t* colour = vga.dac + vga.frame[i] * 3;
        for (int c = 0; c < 3; ++c) pixels[i * rgba_bytes + c] = dac_component_8bit(colour[c]);
        pixels[i * rgba_bytes + 3] = 0xFF;
    }
    return pixels;
}

// The terminal's size in cells; 80 x 24 when it does not say.
void terminal_size(int fd, int& columns, int& rows)
{
    winsize size = {};
    const bool known = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    columns = known ? size.ws_col : 80;
    rows = known ? size.ws_row : 24;
}

ChafaCanvasMode best_canvas_mode(const ChafaTermInfo* info)
{
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        return CHAFA_CANVAS_MODE_TRUECOLOR;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        return CHAFA_CANVAS_MODE_INDEXED_256;
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

} // namespace

void show_in_terminal(const hosted_vga_state& vga, int fd)
{
    int columns, rows;
    terminal_size(fd, columns, rows);
    // As wide as the terminal, unless that would not fit its height (one line kept for the prompt).
    int picture_rows = columns * rows_per_8_columns / 8;
    if (picture_rows > rows - 1 && rows > 1) {
        picture_rows = rows - 1;
        columns = picture_rows * 8 / rows_per_8_columns;
    }
    if (picture_rows < 1) picture_rows = 1;

    gchar** environment = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    g_strfreev(environment);

    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_BLOCK);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, columns, picture_rows);
    chafa_canvas_config_set_canvas_mode(config, best_canvas_mode(info));
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, symbols);

    ChafaCanvas* canvas = chafa_canvas_new(config);
    const std::vector<guint8> pixels = screen_pixels(vga);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), frame_width,
                                 frame_height, frame_width * rgba_bytes);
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
