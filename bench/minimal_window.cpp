// minimal-window PICTURE.ppm: the least that an Xlib program does to show a picture, as
// bench/window-time's measure of what showing one costs at all: it reads a binary PPM, maps
// a 640 x 480 window and puts the picture at the window's first Expose, each picture pixel as
// a 2 x 2 block, then waits to be ended. Only the C library and Xlib, so that its start is
// that of any small X client. Exit code 2 when the picture or the display cannot be had.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    FILE* ppm = argc == 2 ? fopen(argv[1], "rb") : nullptr;
    int width = 0, height = 0, maximum = 0;
    if (ppm == nullptr || fscanf(ppm, "P6 %d %d %d", &width, &height, &maximum) != 3 || fgetc(ppm) == EOF ||
        maximum != 255 || width <= 0 || height <= 0 || width > 320 || height > 240) {
        fputs("usage: minimal-window PICTURE.ppm (binary, at most 320 x 240)\n", stderr);
        return 2;
    }
    // The picture doubled, as 0x00RRGGBB in this machine's byte order.
    static uint32_t pixels[480][640];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            if (fread(rgb, 1, 3, ppm) != 3) return 2;
            const uint32_t pixel = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
            pixels[2 * y][2 * x] = pixels[2 * y][2 * x + 1] = pixels[2 * y + 1][2 * x] = pixels[2 * y + 1][2 * x + 1] =
                pixel;
        }
    fclose(ppm);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), 640, 480, 32, 640 * 4);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0)
            XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, 640, 480);
    }
}
