// libFuzzer entry: vgaview-make's whole way from a picture file's bytes to the file written
// and checked on the viewer, one picture per input: read, fitted, coloured, packed, written,
// and run on the hosted viewer as vgaview-make runs it before the file takes OUT's place.
//
// The input: one byte of options, then the picture file's bytes.
//   bits 0-1: the fit (0 letterbox, 1 stretch, 2 crop, 3 letterbox); bit 2: no dithering.
// Rules: a picture that cannot be made fails as the picture's fault, never as vgaview-make's
// own; a file that is made is at most 64,000 bytes, is one that vgaview-make replaces later,
// and shows on the viewer as the screen that was meant. ASan, UBSan and libFuzzer's limits on
// memory and time (scripts/fuzz) hold the bounds.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

#include "make/checking.hpp"
#include "make/conversion.hpp"
#include "make/iff.hpp"
#include "picture/picture_buffer.hpp"

namespace {

// The folder that the files are written to, made once for the process.
int folder = -1;
constexpr char file_name[] = "fuzzed.lbm";

[[noreturn]] void fail(const std::string& what)
{
    fprintf(stderr, "vgaview-make fuzz: %s\n", what.c_str());
    abort();
}

void check(bool holds, const std::string& what)
{
    if (!holds) fail(what);
}

void write_file(const std::vector<uint8_t>& content)
{
    const int fd = openat(folder, file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot write the made file");
    check(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
          "cannot write the made file whole");
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    char pattern[] = "/tmp/vgaview-make-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    check(made != nullptr, "mkdtemp");
    folder = open(made, O_PATH | O_DIRECTORY | O_CLOEXEC);
    check(folder >= 0, "cannot open the folder for the made files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return -1;
    make_options options;
    constexpr fit_mode fits[] = {fit_mode::letterbox, fit_mode::stretch, fit_mode::crop, fit_mode::none};
    options.fit = fits[data[0] & 3];
    options.dither = (data[0] & 4) == 0;
    // The first byte's other bits: nearest scaling, a transparent register, registers reserved.
    if (data[0] & 8) options.scale = scale_mode::nearest;
    if (data[0] & 16) options.transparent = 255;
    if (data[0] & 32) options.reserve_first = 0, options.reserve_last = 15;

    // A folder run looks for the mark in whatever file holds a name that it would give: what it
    // finds must be the text of a mark that the file holds.
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (const auto mark = made_from({data + 1, size - 1}))
        check(input.find(std::string(mark_start) + *mark) != std::string_view::npos, "a mark that the file does not hold");
    const conversion made = convert_picture({data + 1, size - 1}, options, "fuzzed.png");
    if (!made.failed_step.empty()) {
        check(!made.own_fault, "a fault of vgaview-make's own: " + made.error);
        check(!made.error.empty(), "a failure without a reason");
        return 0;
    }
    check(made.file.size() <= picture_buffer_size, "the file is larger than the viewer reads");
    check(made.file.size() >= made_picture_header_size && is_made_picture(made.file.data()),
          "the file is not one that vgaview-make would replace later");
    check(made_from(made.file) == "fuzzed.png", "the file is not marked with the picture that it was made from");
    write_file(made.file);
    const std::string difference = difference_in_folder(folder, file_name, made.screen.pixels, made.dac);
    check(difference.empty(), "the viewer does not show the file as meant: " + difference);
    return 0;
}
