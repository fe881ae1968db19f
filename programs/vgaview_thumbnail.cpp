// vgaview-thumbnail SIZE FILE PNG: the screen that the viewer leaves for FILE, as an RGB PNG of
// SIZE pixels across at the 4:3 shape of a VGA monitor. File managers run it through
// vgaview.thumbnailer, so that a picture's thumbnail is what the viewer shows of it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fcntl.h>

#include <spng.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <vector>

#include "common/dac_colour.hpp"
#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "platform/hosted/hosted.hpp"
#include "programs/command_lines.hpp"
#include "vga/vga.hpp"

namespace {

constexpr int largest_size = 4096;
// The viewer refuses a file larger than this by its size alone, so a copy of one byte more
// is refused the same way.
constexpr size_t copied_bytes = 64001;

int failed(const std::string& what, const char* reason)
{
    fprintf(stderr, "vgaview-thumbnail: %s: %s\n", what.c_str(), reason);
    return 1;
}

// FILE's first bytes in a file held in memory, which the viewer can open for reading and
// writing under a short name. File managers run thumbnailers in sandboxes that show the
// user's files read-only, and a full path is often longer than the 80 bytes of an MS-DOS
// command line: the viewer would show either as a black screen, which tells nothing of the
// picture. -1 with errno set when FILE cannot be read.
int copy_in_memory(const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    std::vector<char> bytes(copied_bytes);
    size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = read(in, bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            const int reason = errno;
            close(in);
            errno = reason;
            return -1;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    close(in);
    const int copy = memfd_create("vgaview-thumbnail", MFD_CLOEXEC);
    if (copy < 0) return -1;
    if (write(copy, bytes.data(), length) != static_cast<ssize_t>(length)) {
        close(copy);
        return -1;
    }
    return copy;
}

// The frame through the DAC, as 8-bit RGB.
std::vector<uint8_t> screen_rgb(const vga_state& vga)
{
    std::vector<uint8_t> rgb(frame_width * frame_height * 3);
    for (size_t i = 0; i < frame_width * frame_height; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = dac_component_8bit(vga.dac[vga.frame[i] * 3 + c]);
    return rgb;
}

// A smaller thumbnail averages the pixels that each of its own covers, so that dithering and
// thin lines keep their tone; a larger one repeats each pixel, sharp, as the window does.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& rgb, int width, int height)
{
    const int method = width < static_cast<int>(frame_width) ? SWS_AREA : SWS_POINT;
    SwsContext* context = sws_getContext(frame_width, frame_height, AV_PIX_FMT_RGB24, width, height,
                                         AV_PIX_FMT_RGB24, method, nullptr, nullptr, nullptr);
    if (!context) return {};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    const uint8_t* source[] = {rgb.data()};
    const int source_stride[] = {static_cast<int>(frame_width) * 3};
    uint8_t* destination[] = {out.data()};
    const int destination_stride[] = {width * 3};
    sws_scale(context, source, source_stride, 0, frame_height, destination, destination_stride);
    sws_freeContext(context);
    return out;
}

struct spng_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The rows as an RGB PNG; empty, with libspng's reason, when they cannot be encoded.
std::vector<uint8_t> encoded_png(std::vector<uint8_t>& rgb, int width, int height, std::string& error)
{
    const std::unique_ptr<spng_ctx, spng_deleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        error = "out of memory";
        return {};
    }
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header = {};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context.get(), &header);
    int status = spng_encode_image(context.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    void* buffer = status == 0 ? spng_get_png_buffer(context.get(), &length, &status) : nullptr;
    if (!buffer) {
        error = spng_strerror(status);
        return {};
    }
    std::vector<uint8_t> png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    free(buffer);
    return png;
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
    const char* input = argv[options.first_word + 1];
    const std::string output = argv[options.first_word + 2];
    char* end = nullptr;
    const long width = strtol(size_word, &end, 10);
    if (end == size_word || *end != '\0' || width < 1 || width > largest_size)
        return wrong_command_line(thumbnail_command_line, "the size \"" + escaped(size_word) +
                                                              "\" is not a number from 1 to " +
                                                              std::to_string(largest_size));
    const int height = static_cast<int>((width * 3 + 2) / 4);

    const int copy = copy_in_memory(input);
    if (copy < 0) return failed("cannot read \"" + escaped(input) + "\"", strerror(errno));
    const std::string name = "/proc/self/fd/" + std::to_string(copy);
    const char* words[] = {name.c_str()};
    run_viewer(1, words);
    close(copy);

    std::vector<uint8_t> rgb = scaled(screen_rgb(memory_vga), static_cast<int>(width), height);
    if (rgb.empty()) return failed("cannot scale the screen", "out of memory");
    std::string error;
    const std::vector<uint8_t> png = encoded_png(rgb, static_cast<int>(width), height, error);
    if (png.empty() || !write_output_file(output, png, error))
        return failed("cannot write \"" + escaped(output) + "\"", error.c_str());
    return 0;
}
