#include "screens/terminal/terminal.hpp"

#include <chafa.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ending_signals.hpp"
#include "screens/screen_rgb.hpp"
#include "screens/terminal/terminal_query.hpp"
#include "screens/terminal/terminal_sixels.hpp"

namespace {

// --- Where the picture goes ---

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
    // xterm counts its border (2 pixels each side) in the size that it says, which makes a
    // few lines' cells seem taller than they are, and a sixel image of that height then
    // scrolls its top away. Its border is as wide as it is tall, and what is left over across
    // the columns shows it: taken off both.
    const int border = window.ws_xpixel % window.ws_col;
    if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row + border) {
        size.cell_width = window.ws_xpixel / window.ws_col;
        size.cell_height = (window.ws_ypixel - border) / window.ws_row;
    }
    return size;
}

struct picture_cells {
    int columns, rows;
};

long rounded_quotient(long dividend, long divisor)
{
    return (dividend + divisor / 2) / divisor;
}

// As wide as the terminal, unless that would not fit its height with one line kept under it
// for the prompt; 4:3 in pixels, so as many rows as the cells' shape asks. However odd the
// cells, the picture is at least one cell and stays inside the terminal.
picture_cells picture_place(const terminal_geometry& size)
{
    const long room_rows = std::max(1, size.rows - 1);
    long columns = size.columns;
    long rows = rounded_quotient(columns * size.cell_width * 3, 4L * size.cell_height);
    if (rows > room_rows) {
        rows = room_rows;
        columns = rounded_quotient(rows * size.cell_height * 4, 3L * size.cell_width);
    }
    return {static_cast<int>(std::clamp(columns, 1L, static_cast<long>(size.columns))),
            static_cast<int>(std::clamp(rows, 1L, room_rows))};
}

// --- What the terminal speaks ---

enum class drawing { characters, colour_cells, sixels, kitty };

// A terminal without colour gets plain characters: one that says it is dumb or does not say
// what it is, the DEC VT family's monochrome terminals, or any whose user asks for no colour.
bool colourless(const char* term)
{
    const char* no_color = getenv("NO_COLOR");
    if (no_color && *no_color) return true;
    if (!term || !*term || strcmp(term, "dumb") == 0) return true;
    return term[0] == 'v' && term[1] == 't' && term[2] >= '0' && term[2] <= '9';
}

// What TERM and the like name; a terminal in colour that names no graphics is asked for
// sixels where standard input is the same terminal, which can answer.
drawing best_drawing(const ChafaTermInfo* info, int fd)
{
    if (colourless(getenv("TERM"))) return drawing::characters;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) return drawing::kitty;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return drawing::sixels;
    if (terminal_offers_sixels(STDIN_FILENO, fd)) return drawing::sixels;
    return drawing::colour_cells;
}

// Whether the user's locale writes UTF-8, so that the terminal takes block characters; in
// any other (LANG unset, say), a terminal or a multiplexer takes only ASCII for sure.
bool utf8_locale()
{
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string before = current ? current : "C";
    setlocale(LC_CTYPE, "");
    const bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, before.c_str());
    return utf8;
}

ChafaCanvasMode cell_colours(const ChafaTermInfo* info)
{
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) return CHAFA_CANVAS_MODE_TRUECOLOR;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) return CHAFA_CANVAS_MODE_INDEXED_256;
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

// The memory that a drawing takes at its peak, with room to spare: sixels take the frame's
// indices at the image's size and libsixel's map of the colours over a band, a few bytes a
// pixel; chafa's character cells about 500 bytes a cell; a kitty drawing holds a few copies
// of the frame and zlib's tables.
size_t drawing_memory(drawing kind, picture_cells place, const terminal_geometry& size)
{
    const size_t cells = static_cast<size_t>(place.columns) * static_cast<size_t>(place.rows);
    const size_t cell_pixels = static_cast<size_t>(size.cell_width) * static_cast<size_t>(size.cell_height);
    if (kind == drawing::sixels) return cells * cell_pixels * 8;
    if (kind == drawing::kitty) return frame_size * 16;
    return cells * 1024;
}

// --- Drawing with chafa: characters and character cells ---

// A space's foreground is never seen: chafa leaves it unset there at times, and then prints
// the cell in reverse video, the foreground set to the background's colour. Set to the
// background, the cell is a plain space on it.
void spaces_in_one_colour(ChafaCanvas* canvas, picture_cells place)
{
    for (int y = 0; y < place.rows; ++y) {
        for (int x = 0; x < place.columns; ++x) {
            if (chafa_canvas_get_char_at(canvas, x, y) != ' ') continue;
            gint foreground, background;
            chafa_canvas_get_raw_colors_at(canvas, x, y, &foreground, &background);
            if (background >= 0) chafa_canvas_set_raw_colors_at(canvas, x, y, background, background);
        }
    }
}

// Cells in the terminal's colours; with ascii_only, of ASCII symbols only.
std::string chafa_drawing(const std::vector<uint8_t>& pixels, drawing kind, picture_cells place,
                          const terminal_geometry& size, ChafaTermInfo* info, bool ascii_only)
{
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, place.columns, place.rows);
    chafa_canvas_config_set_cell_geometry(config, size.cell_width, size.cell_height);
    if (kind == drawing::characters) {
        // Shapes in ASCII, which every terminal has, light on dark; no colour at all.
        chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_ASCII);
        chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_FGBG);
    } else {
        // A cell of one colour is a space in that background colour, never a full block in the
        // foreground: a font may lack the block (and show it as a box or a blank), or draw it
        // with a seam at its edges.
        chafa_symbol_map_add_by_tags(symbols, ascii_only ? CHAFA_SYMBOL_TAG_ASCII
                                                         : ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
        chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_SOLID);
        chafa_canvas_config_set_canvas_mode(config, cell_colours(info));
    }
    chafa_canvas_config_set_symbol_map(config, symbols);

    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels.data(), frame_width, frame_height,
                                 frame_width * rgb_bytes);
    if (kind != drawing::characters) spaces_in_one_colour(canvas, place);
    GString* printed = chafa_canvas_print(canvas, info);
    std::string text(printed->str, printed->len);
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    return text;
}

// --- Drawing for kitty: the picture itself, which the terminal scales ---

// The pixels packed with zlib, or nothing when zlib cannot pack them.
std::vector<Bytef> zlib_packed(const std::vector<uint8_t>& pixels)
{
    uLongf length = compressBound(pixels.size());
    std::vector<Bytef> packed(length);
    if (compress2(packed.data(), &length, pixels.data(), pixels.size(), Z_BEST_COMPRESSION) != Z_OK) return {};
    packed.resize(length);
    return packed;
}

// Commands "ESC _ G keys ; base64 ESC \" that send the frame at its own 320 x 200 pixels, as
// RGB packed with zlib, to be shown over the picture's cells. The terminal answers nothing
// (q=2); the cursor ends after the picture's last cell.
std::string kitty_drawing(const std::vector<uint8_t>& pixels, picture_cells place)
{
    const std::vector<Bytef> packed = zlib_packed(pixels);
    std::string keys = "a=T,q=2,f=24,s=" + std::to_string(frame_width) + ",v=" + std::to_string(frame_height) +
                       ",c=" + std::to_string(place.columns) + ",r=" + std::to_string(place.rows);
    if (!packed.empty()) keys += ",o=z";
    gchar* encoded = packed.empty() ? g_base64_encode(pixels.data(), pixels.size())
                                    : g_base64_encode(packed.data(), packed.size());
    const std::string payload = encoded;
    g_free(encoded);

    // A command carries at most 4096 bytes of base64; all but the last say more follow (m=1).
    constexpr size_t chunk = 4096;
    std::string text;
    for (size_t at = 0; at < payload.size(); at += chunk) {
        const bool last = at + chunk >= payload.size();
        text += "\033_G" + (at == 0 ? keys + "," : "") + (last ? "m=0;" : "m=1;");
        text.append(payload, at, chunk);
        text += "\033\\";
    }
    return text;
}

// --- Writing it, safe to interrupt ---

// What is sent before the process dies of an ending signal, where.
struct closing_text {
    int fd;
    const std::string& text;
};

// Ends what the output left open (a picture cut anywhere). Only write(), which is
// async-signal-safe.
void send_closing(void* context)
{
    const closing_text& closing = *static_cast<const closing_text*>(context);
    for (size_t done = 0; done < closing.text.size();) {
        const ssize_t put = write(closing.fd, closing.text.data() + done, closing.text.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
}

// Writes text to fd whole, waiting for a terminal that takes no more for now (one opened
// non-blocking) and going on after a signal that was handled; false on a real failure.
bool written_whole(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable = {fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
        } else if (put == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Writes text to fd whole; where the terminal fails, closing follows what went. A signal that
// ends the process meanwhile first sends closing, which leaves the terminal as it was found
// wherever the text was cut. A signal that the process was started ignoring (under nohup,
// say) stays ignored.
void write_interruptible(int fd, const std::string& text, const std::string& closing)
{
    closing_text on_signal = {fd, closing};
    const clean_up_on_ending_signal clean_up(send_closing, &on_signal);
    if (!written_whole(fd, text)) written_whole(fd, closing);
}

} // namespace

void show_in_terminal(const vga_state& vga, int fd)
{
    // One thread: chafa's thread pool hangs, or GLib aborts, when a thread cannot start, as
    // under a limit on memory; a picture of this size takes no time on one.
    chafa_set_n_threads(1);

    const terminal_geometry size = terminal_size(fd);
    const picture_cells place = picture_place(size);
    gchar** environment = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    g_strfreev(environment);
    const drawing kind = best_drawing(info, fd);

    // GLib ends the process when it cannot allocate, chafa's drawing with it: the memory is
    // asked for first, and a lack of it said in one line.
    void* room = g_try_malloc(drawing_memory(kind, place, size));
    if (!room) {
        chafa_term_info_unref(info);
        fputs("vgaview: not enough memory to draw the picture in the terminal\n", stderr);
        return;
    }
    g_free(room);

    std::string text;
    if (kind == drawing::sixels)
        text = sixels_in_cells(vga, place.columns, place.rows, size.cell_width, size.cell_height);
    else if (kind == drawing::kitty)
        text = kitty_drawing(frame_rgb(vga), place);
    else
        text = chafa_drawing(frame_rgb(vga), kind, place, size, info, !utf8_locale());
    chafa_term_info_unref(info);
    if (text.empty()) {
        fputs("vgaview: not enough memory to draw the picture in the terminal\n", stderr);
        return;
    }

    // A cut can leave a command string (a sixel DCS, a kitty APC) open, or a control sequence
    // or character half sent: ESC ends any of them, and "ESC \" is the string terminator that
    // closes the strings and is nothing elsewhere. Then the colours go back to the terminal's
    // own. Plain characters leave nothing to close.
    const std::string closing = kind == drawing::characters ? "" : "\033\\\033[0m";
    if (kind != drawing::characters) text += "\033[0m";
    // After sixels the cursor is at the start of the line under the picture already.
    if (kind != drawing::sixels) text += "\n";
    write_interruptible(fd, text, closing);
}
