// window-poll PICTURE.ppm COMMAND...: starts COMMAND and prints the milliseconds from its
// start until the X screen shows PICTURE, polling the root window's pixels. The picture shows
// when every colour of it is on the screen at least as often as in the picture, so a picture
// drawn in part, or a window still black, does not count; nor does a scaled one with a blended
// colour. COMMAND is then ended with SIGTERM, and the screen waited for until the picture is
// gone, so that the next run starts on an empty screen. Exit code 0 with the time, 1 when the
// picture did not show within 10 s, 2 on a usage or X error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdio.h>
#include <sys/shm.h>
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
std::map<uint32_t, size_t> colours_of(const char* path)
{
    std::ifstream ppm(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    ppm >> magic >> width >> height >> maximum;
    ppm.get();
    std::map<uint32_t, size_t> counts;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return counts;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (!ppm.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())))
        return {};
    for (size_t i = 0; i < rgb.size(); i += 3) ++counts[uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]];
    return counts;
}

// The root window's pixels, read through shared memory so that a look costs the X server a
// copy in memory rather than megabytes written to a socket, and the programs timed do not
// wait behind it.
class screen_reader {
public:
    explicit screen_reader(Display* display) : x(display)
    {
        const int screen = DefaultScreen(x);
        image = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap,
                                nullptr, &segment, static_cast<unsigned>(DisplayWidth(x, screen)),
                                static_cast<unsigned>(DisplayHeight(x, screen)));
        if (image == nullptr || image->bits_per_pixel != 32) return;
        const auto size = static_cast<size_t>(image->bytes_per_line * image->height);
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        attached = XShmAttach(x, &segment);
        // Removed once both ends are attached, so that no segment outlives the bench.
        XSync(x, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    ~screen_reader()
    {
        if (attached) XShmDetach(x, &segment);
        if (image) XDestroyImage(image);
        if (segment.shmaddr) shmdt(segment.shmaddr);
    }
    screen_reader(const screen_reader&) = delete;
    screen_reader& operator=(const screen_reader&) = delete;

    bool ready() const { return attached; }

    // Whether the screen shows every colour of the picture as often as the picture does.
    bool shows(const std::map<uint32_t, size_t>& picture)
    {
        if (!XShmGetImage(x, DefaultRootWindow(x), image, 0, 0, AllPlanes)) return false;
        std::map<uint32_t, size_t> screen;
        // Screens are mostly runs of one colour: a run is looked up once.
        uint32_t last = ~0u;
        size_t* last_count = nullptr;
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
            for (int column = 0; column < image->width; ++column) {
                const uint32_t pixel = row[column] & 0xFFFFFF;
                if (pixel != last) {
                    last = pixel;
                    last_count = picture.count(pixel) ? &screen[pixel] : nullptr;
                }
                if (last_count) ++*last_count;
            }
        }
        for (const auto& [colour, count] : picture)
            if (screen[colour] < count) return false;
        return true;
    }

private:
    Display* x;
    XShmSegmentInfo segment = {};
    XImage* image = nullptr;
    bool attached = false;
};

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
    screen_reader screen(x);
    if (!screen.ready()) {
        fputs("window-poll: cannot read the screen through shared memory (MIT-SHM, 32-bit pixels)\n", stderr);
        return 2;
    }
    if (screen.shows(picture)) {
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
    while (!(shown = screen.shows(picture)) && clock_type::now() - started < 10s)
        if (waitpid(child, nullptr, WNOHANG) == child) break;
    const auto elapsed = std::chrono::duration<double, std::milli>(clock_type::now() - started);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    const auto ended = clock_type::now();
    while (screen.shows(picture) && clock_type::now() - ended < 5s) std::this_thread::sleep_for(5ms);
    if (!shown) {
        fprintf(stderr, "window-poll: %s did not show the picture within 10 s\n", argv[2]);
        return 1;
    }
    printf("%.1f\n", elapsed.count());
    return 0;
}
