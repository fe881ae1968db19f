// vgaview-thumbnail SIZE FILE PNG: the screen that the viewer leaves for FILE, as an RGB PNG of
// SIZE pixels across at the 4:3 shape of a VGA monitor. File managers run it through
// vgaview.thumbnailer, so that a picture's thumbnail is what the viewer shows of it. Where the
// viewer shows no picture of FILE, it writes nothing and exits with 1, as thumbnailers do, so
// that the file manager keeps the file's icon and records the failure.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "programs/command_lines.hpp"
#include "screens/png.hpp"
#include "screens/scaler.hpp"
#include "vga/vga.hpp"

namespace {

constexpr int largest_size = 4096;
// The viewer refuses a file larger than this by its size alone, so a copy of one byte more
// is refused the same way.
constexpr size_t copied_bytes = picture_buffer_size + 1;

constexpr output_kind any_png = {png_signature_size, is_png, "a PNG", "; remove it first or choose another name"};

int failed(const std::string& what, const std::string& reason)
{
    fprintf(stderr, "vgaview-thumbnail: %s: %s\n", what.c_str(), reason.c_str());
    return 1;
}

// FILE opened for reading, and only a regular file: a FIFO or a device that nothing writes to
// would hang the file manager's thumbnailer. It is looked at before it is opened, since the
// open of a FIFO lets a writer that waits there go on, and that of a device may act on it (a
// serial line's modem lines rise); then opened without waiting and looked at again, in case
// its name changed meanwhile. -1, with the reason, where it cannot be or must not be read.
int open_input(const char* path, struct stat& status, std::string& error)
{
    const auto refused = [&](const std::string& why) {
        error = why;
        return -1;
    };
    if (stat(path, &status) != 0) return refused(strerror(errno));
    if (!S_ISREG(status.st_mode)) return refused("it is not a regular file");
    const int in = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return refused(strerror(errno));
    if (fstat(in, &status) == 0 && S_ISREG(status.st_mode)) return in;
    const std::string why = S_ISREG(status.st_mode) ? strerror(errno) : "it is not a regular file";
    close(in);
    return refused(why);
}

// The first bytes of in, up to one more than the viewer takes.
bool read_start(int in, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.resize(copied_bytes);
    size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = read(in, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = strerror(errno);
            return false;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    bytes.resize(length);
    return true;
}

// FILE's first bytes in a file held in memory, which the viewer can open for reading and
// writing under a short name. File managers run thumbnailers in sandboxes that show the
// user's files read-only, and a full path is often longer than the 80 bytes of an MS-DOS
// command line: the viewer would show either as a black screen, which tells nothing of the
// picture. -1, with the reason, when the copy cannot be made.
int copy_in_memory(const std::vector<uint8_t>& bytes, std::string& error)
{
    const int copy = memfd_create("vgaview-thumbnail", MFD_CLOEXEC);
    if (copy < 0) {
        error = strerror(errno);
        return -1;
    }
    if (write_in_place(copy, "", bytes, error)) return copy;
    close(copy);
    return -1;
}

// What the viewer's own services tell of its run: whether it loaded the file, set a colour map
// and wrote pixels, and where it did not, why.
class load_watch final : public service_observer {
public:
    void opened(const char*, uint8_t, bool ok, int error) override { note_failure(ok, error, "cannot open it"); }
    void moved(uint16_t, uint8_t origin, bool ok, int error, uint32_t position) override
    {
        note_failure(ok, error, "cannot measure it");
        if (ok && origin == seek_from_end && position > picture_buffer_size)
            why_not = "it is larger than the viewer's " + std::to_string(picture_buffer_size) + " bytes";
    }
    void read(uint16_t, const uint8_t*, uint16_t, bool ok, int error, uint16_t) override
    {
        note_failure(ok, error, "cannot read it");
    }
    void closed(uint16_t, bool ok, int error) override
    {
        note_failure(ok, error, "cannot close it");
        loaded = ok;
    }
    void dac_set(uint8_t, uint16_t, const uint8_t*) override { colours_set = true; }
    void frame_written(uint16_t, uint16_t count) override { pixels_written |= count > 0; }

    // Why the viewer shows no picture, or empty when it does.
    std::string no_picture() const
    {
        if (!loaded) return why_not.empty() ? "the viewer could not load it" : why_not;
        if (!colours_set) return "the viewer found no BMHD and CMAP in it, so its screen stays black";
        if (!pixels_written) return "the viewer found no BODY to unpack in it, so its screen is one colour";
        return "";
    }

private:
    void note_failure(bool ok, int error, const char* step)
    {
        if (!ok) why_not = std::string("the viewer ") + step + ": " + strerror(error);
    }

    bool loaded = false, colours_set = false, pixels_written = false;
    std::string why_not;
};

int make_thumbnail(const char* input, const std::string& output, int width)
{
    const int height = (width * 3 + 2) / 4;
    struct stat input_status;
    std::string error;
    const int in = open_input(input, input_status, error);
    if (in < 0) return failed("cannot read \"" + escaped(input) + "\"", error);
    std::vector<uint8_t> start;
    const bool read_whole = read_start(in, start, error);
    close(in);
    if (!read_whole) return failed("cannot read \"" + escaped(input) + "\"", error);

    // The arguments swapped, or the picture named twice: never written over. Nor is anything
    // written in place (a FIFO would hang the file manager, a device take the PNG).
    const std::string refusal = refusal_to_write(output, &input_status, any_png);
    if (!refusal.empty()) return failed("not writing \"" + escaped(output) + "\"", refusal);
    output_place place;
    if (!place_output(output, place, error)) return failed("cannot write \"" + escaped(output) + "\"", error);
    if (place.in_place) return failed("not writing \"" + escaped(output) + "\"", "it is not a new file or a PNG");

    const int copy = copy_in_memory(start, error);
    if (copy < 0) return failed("cannot copy \"" + escaped(input) + "\" into memory", error);
    const std::string name = "/proc/self/fd/" + std::to_string(copy);
    const char* words[] = {name.c_str()};
    load_watch watch;
    service_watcher = &watch;
    run_viewer(1, words);
    service_watcher = nullptr;
    close(copy);
    if (const std::string why = watch.no_picture(); !why.empty())
        return failed("no thumbnail of \"" + escaped(input) + "\"", why);

    std::vector<uint8_t> png;
    if (!encode_png_rgb(scaled_rgb(memory_vga, width, height), static_cast<uint32_t>(width),
                        static_cast<uint32_t>(height), png, error))
        return failed("cannot write \"" + escaped(output) + "\"", error);
    pending_output written(place.target, place.mode, place.replaces, png);
    if (!written.commit()) return failed("cannot write \"" + escaped(output) + "\"", written.error());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const option_outcome options = parse_options(argc, argv, thumbnail_command_line);
    if (options.done) return options.exit_code;
    const int names = argc - options.first_word;
    if (names != 3)
        return wrong_command_line(thumbnail_command_line, names < 3 ? "SIZE, FILE and PNG are needed" : "too many names");
    const char* size_word = argv[options.first_word];
    char* end = nullptr;
    const long width = strtol(size_word, &end, 10);
    if (end == size_word || *end != '\0' || width < 1 || width > largest_size)
        return wrong_command_line(thumbnail_command_line, "the size \"" + escaped(size_word) +
                                                              "\" is not a number from 1 to " +
                                                              std::to_string(largest_size));
    try {
        return make_thumbnail(argv[options.first_word + 1], argv[options.first_word + 2], static_cast<int>(width));
    } catch (const std::bad_alloc&) {
        return failed("cannot make the thumbnail", "out of memory");
    }
}
