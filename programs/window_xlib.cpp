// The window drawn with Xlib alone: one connection and a handful of requests before the
// window shows, where SDL's start makes two connections and some 80 round trips to the server.
// The frame is scaled to the window here, each window pixel taking the nearest frame pixel, and
// sent whole with XPutImage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>

#include <bit>
#include <vector>

#include "programs/window_parts.hpp"

namespace {

class xlib_screen final : public paced_window {
public:
    xlib_screen(Display* connection, std::string picture_name) : display(connection), name(std::move(picture_name)) {}
    ~xlib_screen() override { XCloseDisplay(display); }
    xlib_screen(const xlib_screen&) = delete;
    xlib_screen& operator=(const xlib_screen&) = delete;

    bool showing() const override { return window != 0; }
    void wait_for_key() override;

private:
    void open() override;
    void set_title();
    void draw() override;

    Display* display;
    std::string name;
    Window window = 0;
    Atom delete_window = None;
    int width = shown_width * window_scale;
    int height = shown_height * window_scale;
    // The window's pixels as 0x00RRGGBB, in the byte order of this machine.
    std::vector<uint32_t> pixels;
};

void xlib_screen::open()
{
    if (window) return;
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    set_title();
    XClassHint class_hint = {const_cast<char*>("vgaview"), const_cast<char*>("vgaview")};
    XSetClassHint(display, window, &class_hint);
    // Closing the window is a message to it, not the end of the connection.
    delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XFlush(display);
    drawn();
}

void xlib_screen::set_title()
{
    // _NET_WM_NAME in UTF-8 for today's desktops; WM_NAME in ASCII for the old ones, which
    // read it as Latin-1.
    const char* names[] = {"_NET_WM_NAME", "UTF8_STRING"};
    Atom atoms[2];
    XInternAtoms(display, const_cast<char**>(names), 2, False, atoms);
    const std::string utf8 = window_title(name, false);
    XChangeProperty(display, window, atoms[0], atoms[1], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    const std::string ascii = window_title(name, true);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ascii.data()), static_cast<int>(ascii.size()));
}

void xlib_screen::draw()
{
    if (!window) return;
    uint32_t colours[dac_registers];
    dac_colours(hosted_vga, colours);

    // Each window pixel of the 4:3 area takes the frame pixel under its corner; black around.
    const window_area shown = letterboxed(width, height);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<int> column_of(static_cast<size_t>(shown.width));
    for (int x = 0; x < shown.width; ++x) column_of[static_cast<size_t>(x)] = x * frame_width / shown.width;
    for (int y = 0; y < shown.height; ++y) {
        const uint8_t* row = hosted_vga.frame + (y * frame_height / shown.height) * frame_width;
        uint32_t* out = pixels.data() + static_cast<size_t>(shown.y + y) * static_cast<size_t>(width) + shown.x;
        for (int x = 0; x < shown.width; ++x) out[x] = colours[row[column_of[static_cast<size_t>(x)]]];
    }

    XImage image = {};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(pixels.data());
    image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bits_per_pixel = 32;
    image.bytes_per_line = width * 4;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    XInitImage(&image);
    XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), &image, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
    drawn();
}

void xlib_screen::wait_for_key()
{
    draw();
    for (XEvent event;;) {
        XNextEvent(display, &event);
        switch (event.type) {
        case KeyPress: return;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == delete_window) return;
            break;
        case Expose:
            // An uncovered window is drawn again, once for all its uncovered parts.
            if (event.xexpose.count == 0) draw();
            break;
        case ConfigureNotify:
            if (event.xconfigure.width != width || event.xconfigure.height != height) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
                draw();
            }
            break;
        case DestroyNotify: display_went_away("the window was destroyed");
        }
    }
}

// The screen's own visual, where it holds 8-bit red, green and blue as 0x00RRGGBB does.
bool takes_24_bit_colour(Display* display)
{
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    return visual->c_class == TrueColor && (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

} // namespace

std::unique_ptr<window_screen> xlib_window(const std::string& name)
{
    const char* display_name = getenv("DISPLAY");
    if (display_name == nullptr || *display_name == 0) return nullptr;
    end_when_the_display_goes_away();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    if (!takes_24_bit_colour(display)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<xlib_screen>(display, name);
}
