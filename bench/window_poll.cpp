// window-poll PICTURE.ppm COMMAND...: starts COMMAND and prints the milliseconds from its
// start until the X screen shows PICTURE (picture_colours.hpp), polling the root window's
// pixels, and ends it (stopwatch.hpp). Exit code 0 with the time, 1 when the picture did not
// show within 10 s, 2 on a usage or X error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdio.h>
#include <sys/shm.h>

#include "picture_colours.hpp"
#include "stopwatch.hpp"

namespace {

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

    // Whether the screen shows the picture.
    bool shows(const std::map<uint32_t, size_t>& picture)
    {
        return XShmGetImage(x, DefaultRootWindow(x), image, 0, 0, AllPlanes) &&
               ::shows(picture, image->data, image->width, image->height, static_cast<size_t>(image->bytes_per_line));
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
    const auto picture = picture_of_words("window-poll", argc, argv);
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

    return time_to_picture("window-poll", argv + 2, [&] { return screen.shows(picture); });
}
