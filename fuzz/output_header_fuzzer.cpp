// libFuzzer entry: the check that decides whether an existing file may be replaced by a
// program's output (refusal_to_write), on a file of any bytes. Byte 0 chooses the kind (its low
// bit: a screen that vgaview-snap wrote, or a picture that vgaview-make wrote); the rest is the
// file that is there. The file may be replaced only when it is empty or its first bytes are
// those of the kind, spelt out here from the formats: a PNG signature and an IHDR of 320 x 200
// pixels, 8 bits of a palette; or FORM, the type "PBM " and a BMHD of 320 x 200 in 8 planes.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.hpp"
#include "make/iff.hpp"
#include "screens/png.hpp"

namespace {

std::string file_path;

[[noreturn]] void fail(const char* what, const std::string& refusal)
{
    fprintf(stderr, "output header fuzz: %s (the answer: \"%s\")\n", what, refusal.c_str());
    abort();
}

bool bytes_at(const std::vector<uint8_t>& file, size_t at, std::string_view expected)
{
    return file.size() >= at + expected.size() && std::string_view(reinterpret_cast<const char*>(file.data()) + at,
                                                                   expected.size()) == expected;
}

uint32_t big_endian(const std::vector<uint8_t>& file, size_t at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | file[at + i];
    return value;
}

bool is_screen_png(const std::vector<uint8_t>& file)
{
    using namespace std::string_view_literals;
    return file.size() >= 26 && bytes_at(file, 0, "\x89PNG\r\n\x1a\n"sv) && bytes_at(file, 8, "\0\0\0\x0dIHDR"sv) &&
           big_endian(file, 16, 4) == 320 && big_endian(file, 20, 4) == 200 && file[24] == 8 && file[25] == 3;
}

bool is_made_iff(const std::vector<uint8_t>& file)
{
    return file.size() >= 29 && bytes_at(file, 0, "FORM") && bytes_at(file, 8, "PBM ") && bytes_at(file, 12, "BMHD") &&
           big_endian(file, 20, 2) == 320 && big_endian(file, 22, 2) == 200 && file[28] == 8;
}

constexpr output_kind screen = {png_screen_header_size, is_png_screen, "a screen", ""};
constexpr output_kind made = {made_picture_header_size, is_made_picture, "a made picture", ""};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/vgaview-output-header-fuzz-XXXXXX";
    if (!mkdtemp(folder)) {
        perror("output header fuzz: mkdtemp");
        abort();
    }
    file_path = std::string(folder) + "/output";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return -1;
    const bool png = data[0] & 1;
    const std::vector<uint8_t> file(data + 1, data + size);
    const int fd = open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) || close(fd) != 0) {
        perror("output header fuzz: writing the file");
        abort();
    }

    const output_kind& kind = png ? screen : made;
    const bool replaceable = file.empty() || (png ? is_screen_png(file) : is_made_iff(file));
    const std::string refusal = refusal_to_write(file_path, nullptr, kind);
    if (replaceable && !refusal.empty()) fail("a file of the kind, or an empty one, refused", refusal);
    if (!replaceable && refusal != std::string("it exists and is not ") + kind.description)
        fail("a file of another kind not refused for it", refusal);

    // The input itself is refused whatever it holds.
    struct stat input;
    if (stat(file_path.c_str(), &input) != 0 || refusal_to_write(file_path, &input, kind) != "it is the input file itself")
        fail("the input file itself not refused", refusal_to_write(file_path, &input, kind));
    return 0;
}
