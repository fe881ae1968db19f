// window-poll PICTURE.ppm COMMAND...: starts COMMAND and prints the milliseconds from its
// start until the X screen shows PICTURE, polling the root window's pixels. The picture shows
// when every colour of it is on the screen at least as often as in the picture, so a picture
// drawn in part, or a window still black, does not count; nor does a scaled one with a blended
// colour. COMMAND is then ended with SIGTERM, and the screen waited for until the picture is
// gone, so that the next run starts on an empty screen. Exit code 0 with the time, 1 when the
// picture did not show within 10 s, 2 on a usage or X error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The picture's colours as 0xRRGGBB, each with its number of pixels.
std::map<unsigned long, size_t> colours_of(const char* path)
{
    std::ifstream ppm(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    ppm >> magic >> width >> height >> maximum;
    ppm.get();
    std::map<unsigned long, size_t> counts;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return counts;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (!ppm.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return {};
    for (size_t i = 0; i < rgb.size(); i += 3) ++counts[rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]];
    return counts;
}

// Whether the root window shows every colour of the picture as often as the picture does.
bool shows(Display* x, const std::map<unsigned long, size_t>& picture)
{
    const Window root = DefaultRootWindow(x);
    XWindowAttributes size;
    XGetWindowAttributes(x, root, &size);
    XImage* image = XGetImage(x, root, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::map<unsigned long, size_t> screen;
    // Screens are mostly runs of one colour: a run is looked up once.
    unsigned long last = ~0ul;
    size_t* last_count = nullptr;
    for (int y = 0; y < size.height; ++y)
        for (int column = 0; column < size.width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, y) & 0xFFFFFF;
            if (pixel != last) {
                last = pixel;
                last_count = picture.count(pixel) ? &screen[pixel] : nullptr;
            }
            if (last_count) ++*last_count;
        }
    XDestroyImage(image);
    for (const auto& [colour, count] : picture)
        if (screen[colour] < count) return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: window-poll PICTURE.ppm COMMAND...\n", stderr);
        return 2;
    }
    const auto picture = colours_of(argv[1]);
    if (picture.empty()) {
        fprintf(stderr, "window-poll: %s is not a binary PPM picture\n", argv[1]);
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        fputs("window-poll: cannot open the display\n", stderr);
        return 2;
    }
    if (shows(x, picture)) {
        fputs("window-poll: the picture is on the screen before the command starts\n", stderr);
        return 2;
    }

    const auto started = clock_type::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    bool shown = false;
    while (!(shown = shows(x, picture)) && clock_type::now() - started < 10s)
        if (waitpid(child, nullptr, WNOHANG) == child) break;
    const auto elapsed = std::chrono::duration<double, std::milli>(clock_type::now() - started);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    const auto ended = clock_type::now();
    while (shows(x, picture) && clock_type::now() - ended < 5s) std::this_thread::sleep_for(5ms);
    XCloseDisplay(x);
    if (!shown) {
        fprintf(stderr, "window-poll: %s did not show the picture within 10 s\n", argv[2]);
        return 1;
    }
    printf("%.1f\n", elapsed.count());
    return 0;
}
