// The window drawn with Xlib alone: one connection and a handful of requests before the
// window shows, where SDL's start makes two connections and some 80 round trips to the server.
// Where the server has the RENDER extension and the screen is true colour, the frame goes to
// the server once, as 320 x 200 pixels, and the server scales it to the window, sharp as
// scaler.hpp scales: repeated a whole number of times into a picture of its own, then filtered
// linearly down to the window's size. A resize or an uncovered window then costs one or two
// small requests, however large the window, which matters most over a network (ssh -X).
// Elsewhere (a window smaller than the frame, which the server's filters would not average, an
// 8-bit PseudoColor screen, a server without RENDER) the frame is scaled here and sent in bands
// of bounded size.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <new>
#include <optional>
#include <vector>

#include "screens/paced_window.hpp"
#include "screens/scaler.hpp"
#include "screens/screen_modules.hpp"
#include "screens/screen_rgb.hpp"

namespace {

// The most memory that the scaled pixels of one band take: any window is drawn in bands of
// rows within it, so that its size bounds neither the memory nor a request's length.
constexpr size_t band_bytes = 1 << 20;
// The most times that the server repeats each frame pixel on either axis before it filters the
// frame down to the window: 5120 x 3200 pixels, 64 MB of the server's memory. A window of more
// than 16 times the frame is filtered up from there, its edges blended a little wider.
constexpr int most_repeats = 16;

// How the screen's pixels hold a colour: true colour with masks, or an index into a colour
// map of 256 entries (PseudoColor), which the window's own colour map fills with the DAC, as
// on a VGA.
struct pixel_format {
    Visual* visual;
    int depth;
    int bits_per_pixel;
    bool indexed;

    // The pixel for the 8-bit colour 0x00RRGGBB; all of the bits outside the masks are set,
    // so that a visual with alpha shows it opaque.
    unsigned long pixel(uint32_t rgb) const
    {
        const unsigned long masks[] = {visual->red_mask, visual->green_mask, visual->blue_mask};
        const unsigned long all = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
        unsigned long value = all & ~(masks[0] | masks[1] | masks[2]);
        for (int c = 0; c < 3; ++c) {
            const unsigned long mask = masks[c];
            const unsigned long top = mask >> std::countr_zero(mask);
            const unsigned long level = rgb >> (16 - 8 * c) & 0xFF;
            value |= (level * top + 127) / 255 << std::countr_zero(mask);
        }
        return value;
    }
    // The window's black: colour 0 of the DAC on a colour-mapped screen, as a VGA's border.
    unsigned long black() const { return indexed ? 0 : pixel(0); }
};

// The format of the screen's own visual, where vgaview can draw in it: true colour in 8, 16 or
// 32 bits a pixel, or 8-bit PseudoColor with 256 colours to map; none otherwise.
std::optional<pixel_format> screen_format(Display* display)
{
    const int screen = DefaultScreen(display);
    pixel_format format = {DefaultVisual(display, screen), DefaultDepth(display, screen), 0, false};
    if (format.visual->c_class == PseudoColor)
        format.indexed = format.depth == 8 && format.visual->map_entries >= dac_registers;
    else if (format.visual->c_class != TrueColor)
        return std::nullopt;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == format.depth) format.bits_per_pixel = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    const int bits = format.bits_per_pixel;
    if ((bits != 8 && bits != 16 && bits != 32) || (format.visual->c_class == PseudoColor && !format.indexed))
        return std::nullopt;
    return format;
}

// The atoms that the window's properties and messages name, asked for in one round trip.
enum atom_name {
    wm_protocols,
    wm_delete_window,
    net_wm_ping,
    net_wm_pid,
    net_wm_name,
    utf8_string,
    net_wm_window_type,
    net_wm_window_type_normal,
    atom_count
};
const char* const atom_names[atom_count] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW",    "_NET_WM_PING",        "_NET_WM_PID",
    "_NET_WM_NAME", "UTF8_STRING",         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"};

class xlib_screen final : public paced_window {
public:
    xlib_screen(const vga_state& shown_vga, Display* connection, pixel_format screen_format, std::string picture_name)
        : paced_window(shown_vga), display(connection), format(screen_format), name(std::move(picture_name))
    {
    }
    ~xlib_screen() override { XCloseDisplay(display); }
    xlib_screen(const xlib_screen&) = delete;
    xlib_screen& operator=(const xlib_screen&) = delete;

    bool showing() const override { return window != 0; }
    void wait_for_key() override;

private:
    void open() override;
    void set_properties();
    void set_title();
    void start_rendering();
    // The frame as it is now: to the server's copy of it, or to the colour map.
    void draw() override;
    // The frame as the server last had it, scaled to the window, and the bars around it.
    void show();
    // The server's copy of the frame repeated across times and down times, for the filter.
    void repeat_frame(int across, int down);
    void show_in_bands(const window_area& shown);
    // Whether the event ends the wait; events that change what shows set must_show.
    bool ends_the_wait(const XEvent& event);

    Display* display;
    const pixel_format format;
    std::string name;
    Window window = 0;
    Atom atoms[atom_count] = {};
    int width = shown_width * window_scale;
    int height = shown_height * window_scale;
    // Whether the window has been exposed: until then nothing drawn in it would show.
    bool visible = false;
    bool must_show = false;
    uint64_t shown_at = 0;
    // The pixel of each DAC register as the run left it at the last drawing.
    unsigned long pixels[dac_registers] = {};
    // The frame through the DAC at the last drawing, for the bands.
    std::vector<uint8_t> rgb;
    Colormap colour_map = None;
    // With RENDER: the frame held in the server, and the pictures to scale it into the window:
    // the frame, the frame repeated (its pixmap across x down times the frame's size, 0 x 0
    // until it is made, made again after each drawing), the window.
    Pixmap frame = None, repeated = None;
    Picture frame_picture = None, repeated_picture = None, window_picture = None;
    int repeated_across = 0, repeated_down = 0;
    bool repeated_current = false;
    // The pixels of a band, or of the frame for the server's copy.
    std::vector<uint8_t> band;
};

void xlib_screen::open()
{
    if (window) return;
    const int screen = DefaultScreen(display);
    XInternAtoms(display, const_cast<char**>(atom_names), atom_count, False, atoms);
    XSetWindowAttributes attributes = {};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
    attributes.background_pixel = format.black();
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    if (format.indexed) {
        // The window's own map of 256 colours, set from the DAC at each drawing.
        colour_map = XCreateColormap(display, RootWindow(display, screen), format.visual, AllocAll);
        attributes.colormap = colour_map;
        mask |= CWColormap;
    }
    window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, format.depth, InputOutput, format.visual, mask,
                           &attributes);
    set_properties();
    set_title();
    start_rendering();
    XMapWindow(display, window);
    XFlush(display);
    drawn();
}

void xlib_screen::set_properties()
{
    // WM_CLIENT_MACHINE (this host's name), WM_CLASS, and the hints: the window takes keys,
    // and is no smaller than the VGA's 320 x 240 at square pixels, below which the frame's
    // pixels would be averaged together. Any shape is letterboxed, so no aspect is asked.
    XSizeHints size = {};
    size.flags = PMinSize;
    size.min_width = shown_width;
    size.min_height = shown_height;
    XWMHints hints = {};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XClassHint class_hint = {const_cast<char*>("vgaview"), const_cast<char*>("vgaview")};
    XSetWMProperties(display, window, nullptr, nullptr, nullptr, 0, &size, &hints, &class_hint);

    // Closing the window is a message to it, not the end of the connection; a desktop's
    // pings, answered, tell it that vgaview still responds, and _NET_WM_PID lets it find the
    // process.
    Atom protocols[] = {atoms[wm_delete_window], atoms[net_wm_ping]};
    XSetWMProtocols(display, window, protocols, 2);
    const long pid = getpid();
    XChangeProperty(display, window, atoms[net_wm_pid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(display, window, atoms[net_wm_window_type], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms[net_wm_window_type_normal]), 1);
}

void xlib_screen::set_title()
{
    // _NET_WM_NAME in UTF-8 for today's desktops; WM_NAME in ASCII for the old ones, which
    // read it as Latin-1.
    const std::string utf8 = window_title(name, false);
    XChangeProperty(display, window, atoms[net_wm_name], atoms[utf8_string], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    const std::string ascii = window_title(name, true);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ascii.data()), static_cast<int>(ascii.size()));
}

void xlib_screen::start_rendering()
{
    int event_base, error_base;
    if (format.indexed || !XRenderQueryExtension(display, &event_base, &error_base)) return;
    XRenderPictFormat* picture_format = XRenderFindVisualFormat(display, format.visual);
    if (picture_format == nullptr) return;
    frame = XCreatePixmap(display, window, frame_width, frame_height, static_cast<unsigned>(format.depth));
    frame_picture = XRenderCreatePicture(display, frame, picture_format, 0, nullptr);
    window_picture = XRenderCreatePicture(display, window, picture_format, 0, nullptr);
    XRenderSetPictureFilter(display, frame_picture, FilterNearest, nullptr, 0);
}

// Pixels of type T at each of the image's rows, from the colour of each as 0xFFRRGGBB.
template <typename T>
void put_colours(XImage& image, const pixel_format& format, const uint32_t* colours, size_t stride)
{
    for (int y = 0; y < image.height; ++y) {
        T* line = reinterpret_cast<T*>(image.data + static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_line));
        const uint32_t* row = colours + static_cast<size_t>(y) * stride;
        for (int x = 0; x < image.width; ++x) line[x] = static_cast<T>(format.pixel(row[x] & 0xFFFFFF));
    }
}

// An image of width x height in the screen's format over data, rows line bytes apart.
XImage image_over(std::vector<uint8_t>& data, const pixel_format& format, int width, int height, size_t line)
{
    XImage image = {};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(data.data());
    image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = format.depth;
    image.bits_per_pixel = format.bits_per_pixel;
    image.bytes_per_line = static_cast<int>(line);
    image.red_mask = format.visual->red_mask;
    image.green_mask = format.visual->green_mask;
    image.blue_mask = format.visual->blue_mask;
    XInitImage(&image);
    return image;
}

void xlib_screen::draw()
{
    if (!window) return;
    uint32_t colours[dac_registers];
    dac_colours(vga, colours);
    if (format.indexed) {
        XColor entries[dac_registers];
        for (int i = 0; i < dac_registers; ++i) {
            entries[i].pixel = static_cast<unsigned long>(i);
            entries[i].red = static_cast<unsigned short>((colours[i] >> 16 & 0xFF) * 257);
            entries[i].green = static_cast<unsigned short>((colours[i] >> 8 & 0xFF) * 257);
            entries[i].blue = static_cast<unsigned short>((colours[i] & 0xFF) * 257);
            entries[i].flags = DoRed | DoGreen | DoBlue;
            pixels[i] = static_cast<unsigned long>(i);
        }
        XStoreColors(display, colour_map, entries, dac_registers);
    } else {
        for (int i = 0; i < dac_registers; ++i) pixels[i] = format.pixel(colours[i]);
    }
    try {
        rgb = frame_rgb(vga);
    } catch (const std::bad_alloc&) {
        window_ended("not enough memory to draw the window");
    }
    if (frame_picture) {
        // The frame once, at its own size, for the server to scale.
        const size_t line = static_cast<size_t>(frame_width * format.bits_per_pixel / 8);
        band.resize(line * frame_height);
        XImage image = image_over(band, format, frame_width, frame_height, line);
        if (format.bits_per_pixel == 32) {
            auto* out = reinterpret_cast<uint32_t*>(band.data());
            for (int i = 0; i < frame_size; ++i) out[i] = static_cast<uint32_t>(pixels[vga.frame[i]]);
        } else {
            for (int y = 0; y < frame_height; ++y)
                for (int x = 0; x < frame_width; ++x) XPutPixel(&image, x, y, pixels[vga.frame[y * frame_width + x]]);
        }
        XPutImage(display, frame, DefaultGC(display, DefaultScreen(display)), &image, 0, 0, 0, 0, frame_width,
                  frame_height);
        repeated_current = false;
    }
    // Nothing drawn in a window that has not been exposed shows: it is shown once it is.
    if (visible)
        show();
    else
        must_show = true;
    drawn();
}

void xlib_screen::repeat_frame(int across, int down)
{
    if (across != repeated_across || down != repeated_down) {
        if (repeated_picture) XRenderFreePicture(display, repeated_picture);
        if (repeated) XFreePixmap(display, repeated);
        repeated = XCreatePixmap(display, window, static_cast<unsigned>(frame_width * across),
                                 static_cast<unsigned>(frame_height * down), static_cast<unsigned>(format.depth));
        // Its edge pixels reach on outside it, so that the filter blends no black into the
        // picture's edges.
        XRenderPictureAttributes attributes = {};
        attributes.repeat = RepeatPad;
        repeated_picture = XRenderCreatePicture(display, repeated, XRenderFindVisualFormat(display, format.visual),
                                                CPRepeat, &attributes);
        XRenderSetPictureFilter(display, repeated_picture, FilterBilinear, nullptr, 0);
        repeated_across = across;
        repeated_down = down;
    }
    XTransform scale = {{{XDoubleToFixed(1.0 / across), 0, 0},
                         {0, XDoubleToFixed(1.0 / down), 0},
                         {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(display, frame_picture, &scale);
    XRenderComposite(display, PictOpSrc, frame_picture, None, repeated_picture, 0, 0, 0, 0, 0, 0,
                     static_cast<unsigned>(frame_width * across), static_cast<unsigned>(frame_height * down));
    repeated_current = true;
}

void xlib_screen::show()
{
    must_show = false;
    shown_at = milliseconds_now();
    const window_area shown = letterboxed(width, height);
    // The bars around the 4:3 area.
    XRectangle bars[] = {
        {0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(shown.y)},
        {0, static_cast<short>(shown.y + shown.height), static_cast<unsigned short>(width),
         static_cast<unsigned short>(height - shown.y - shown.height)},
        {0, static_cast<short>(shown.y), static_cast<unsigned short>(shown.x), static_cast<unsigned short>(shown.height)},
        {static_cast<short>(shown.x + shown.width), static_cast<short>(shown.y),
         static_cast<unsigned short>(width - shown.x - shown.width), static_cast<unsigned short>(shown.height)}};
    GC gc = DefaultGC(display, DefaultScreen(display));
    XSetForeground(display, gc, format.black());
    XFillRectangles(display, window, gc, bars, 4);

    if (shown.width <= 0 || shown.height <= 0) {
    } else if (frame_picture && shown.width >= frame_width && shown.height >= frame_height) {
        // Each frame pixel repeated the whole number of times at or above the scale, then the
        // window's pixel at the middle of (x, y) filtered from the repeated frame at
        // (x + 1/2) * its width / the window's, and the same down.
        const int across = std::min(most_repeats, (shown.width + frame_width - 1) / frame_width);
        const int down = std::min(most_repeats, (shown.height + frame_height - 1) / frame_height);
        if (!repeated_current || across != repeated_across || down != repeated_down) repeat_frame(across, down);
        XTransform scale = {{{XDoubleToFixed(double(frame_width * across) / shown.width), 0, 0},
                             {0, XDoubleToFixed(double(frame_height * down) / shown.height), 0},
                             {0, 0, XDoubleToFixed(1)}}};
        XRenderSetPictureTransform(display, repeated_picture, &scale);
        XRenderComposite(display, PictOpSrc, repeated_picture, None, window_picture, 0, 0, 0, 0, shown.x, shown.y,
                         static_cast<unsigned>(shown.width), static_cast<unsigned>(shown.height));
    } else {
        show_in_bands(shown);
    }
    XFlush(display);
}

void xlib_screen::show_in_bands(const window_area& shown)
{
    const size_t line = (static_cast<size_t>(shown.width) * static_cast<size_t>(format.bits_per_pixel) / 8 + 3) & ~3u;
    const int rows = static_cast<int>(std::clamp<size_t>(band_bytes / line, 1, static_cast<size_t>(shown.height)));
    std::vector<uint32_t> colours;
    std::optional<frame_scaler> scaler;
    try {
        band.resize(line * static_cast<size_t>(rows));
        scaler.emplace(shown.width, shown.height);
        if (!format.indexed) colours.resize(static_cast<size_t>(shown.width) * static_cast<size_t>(rows));
    } catch (const std::bad_alloc&) {
        window_ended("not enough memory to draw the window");
    }
    GC gc = DefaultGC(display, DefaultScreen(display));
    const auto columns = static_cast<size_t>(shown.width);
    for (int first = 0; first < shown.height; first += rows) {
        const int count = std::min(rows, shown.height - first);
        XImage image = image_over(band, format, shown.width, count, line);
        if (format.indexed) {
            // The colour map holds the DAC: each pixel is its register's number.
            scaler->index_rows(vga.frame, first, count, band.data(), line);
        } else {
            scaler->rgb_rows(rgb.data(), first, count, colours.data(), columns);
            if (format.bits_per_pixel == 32)
                put_colours<uint32_t>(image, format, colours.data(), columns);
            else if (format.bits_per_pixel == 16)
                put_colours<uint16_t>(image, format, colours.data(), columns);
            else
                put_colours<uint8_t>(image, format, colours.data(), columns);
        }
        XPutImage(display, window, gc, &image, 0, 0, shown.x, shown.y + first, static_cast<unsigned>(shown.width),
                  static_cast<unsigned>(count));
    }
}

bool xlib_screen::ends_the_wait(const XEvent& event)
{
    switch (event.type) {
    case KeyPress: return true;
    case ClientMessage:
        if (event.xclient.message_type != atoms[wm_protocols]) return false;
        if (static_cast<Atom>(event.xclient.data.l[0]) == atoms[wm_delete_window]) return true;
        if (static_cast<Atom>(event.xclient.data.l[0]) == atoms[net_wm_ping]) {
            // The ping goes back to the root window, which the desktop watches.
            XEvent pong = event;
            pong.xclient.window = DefaultRootWindow(display);
            XSendEvent(display, pong.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        }
        return false;
    case Expose:
        // The first showing once the window is visible is made at once, the bursts after it
        // at their pace.
        if (!visible) shown_at = 0;
        visible = true;
        must_show = true;
        return false;
    case ConfigureNotify:
        if (event.xconfigure.width != width || event.xconfigure.height != height) {
            width = event.xconfigure.width;
            height = event.xconfigure.height;
            must_show = true;
        }
        return false;
    case DestroyNotify: window_ended("the window was destroyed by another program");
    }
    return false;
}

void xlib_screen::wait_for_key()
{
    draw();
    for (XEvent event;;) {
        // The events that have come are taken first. A burst of them (a drag's resizes, the
        // parts of an uncovered window) is then shown once, when no more are queued and a
        // frame of a 60 Hz display has passed since the last showing.
        if (XPending(display) || !must_show) {
            XNextEvent(display, &event);
            if (ends_the_wait(event)) return;
            continue;
        }
        const uint64_t since = milliseconds_now() - shown_at;
        if (since < draw_interval_ms) {
            pollfd readable = {ConnectionNumber(display), POLLIN, 0};
            poll(&readable, 1, static_cast<int>(draw_interval_ms - since));
            continue;
        }
        show();
    }
}

// An X error names what the server refused. One on the window means that it was destroyed
// by another program between its DestroyNotify and vgaview's next request.
int on_x_error(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        window_ended("the window was destroyed by another program");
    char reason[128];
    XGetErrorText(display, error->error_code, reason, sizeof reason);
    char line[256];
    snprintf(line, sizeof line, "the X server refused a request (%d.%d): %s", error->request_code, error->minor_code,
             reason);
    window_ended(line);
}

// The connection lost: the X server ended, or another program cut it (xkill).
int on_x_connection_lost(Display*)
{
    window_ended("the display went away");
}

} // namespace

// The Xlib window as a module of its own.
extern "C" window_screen* vgaview_window(const vga_state* vga, const char* name, char* why, size_t why_size)
{
    const auto refused = [why, why_size](const char* reason) -> window_screen* {
        snprintf(why, why_size, "%s", reason);
        return nullptr;
    };
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return refused("it cannot be opened");
    const std::optional<pixel_format> format = screen_format(display);
    if (!format) {
        XCloseDisplay(display);
        return refused("its screen is neither true colour nor 8-bit PseudoColor");
    }
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
    return new xlib_screen(*vga, display, *format, name);
}
