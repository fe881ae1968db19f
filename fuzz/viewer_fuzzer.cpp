// libFuzzer entry: one whole run of the viewer on the hosted platform per input, from
// viewer_main to shut_down, checked against expected_run.
//
// The input: a header of four bytes, then the file's bytes.
//   byte 0, bits 0-2: the shape of the command tail (see tail_words); bit 3: default palette
//     loading on before the run; bit 4: the file shrinks right after its size is taken.
//   byte 1: the shape's parameter.
//   bytes 2-3: the length the file shrinks to, little-endian, modulo its size + 1.
// The file is held in a memfd and opened by its /proc/self/fd name.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/storage.hpp"
#include "expected_run.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "service_log.hpp"
#include "vga/default_palette.hpp"
#include "vga/vga.hpp"

namespace {

constexpr size_t header_size = 4;
constexpr uint8_t pattern_mode = 0x03;

int memfd = -1;
std::string file_name;

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "vgaview fuzz: %s\n", what);
    abort();
}

void check(bool holds, const char* what)
{
    if (!holds) fail(what);
}

// Input bytes as a word, which cannot hold a zero byte. A name made of input bytes starts
// with absent_prefix and holds no slash, so that it names no file.
constexpr char absent_prefix[] = "vgaview-fuzz-absent-";

std::string word_from(const uint8_t* bytes, size_t size, bool as_name)
{
    std::string word(reinterpret_cast<const char*>(bytes), size);
    for (char& c : word)
        if (c == 0 || (as_name && c == '/')) c = '_';
    return as_name ? absent_prefix + word : word;
}

struct tail_choice {
    std::vector<std::string> words;
    size_t raw_bytes = 0;  // input bytes that the tail took
};

// The command line's words after the program's name, by shape:
//   0 none; 1 the file's name; 2 the name padded with slashes to 78 + param % 6 characters;
//   3 a blank ahead of the name; 4 the name split into two words; 5 the name, a carriage
//   return and param % 64 bytes of the input (a name that does not fit); 6 param % 64 bytes of the input as a name;
//   7 a blank behind the name.
tail_choice tail_words(uint8_t shape, uint8_t param, const uint8_t* rest, size_t rest_size)
{
    tail_choice t;
    switch (shape) {
    case 0: break;
    case 1: t.words = {file_name}; break;
    case 2: {
        const size_t length = 78 + param % 6;
        const size_t slash = file_name.rfind('/');
        std::string padded = file_name;
        padded.insert(slash, length - std::min(length, file_name.size()), '/');
        t.words = {padded};
        break;
    }
    case 3: t.words = {"", file_name}; break;
    case 4: {
        const size_t cut = param % file_name.size();
        t.words = {file_name.substr(0, cut), file_name.substr(cut)};
        break;
    }
    case 5:
        t.raw_bytes = std::min<size_t>(param % 64, rest_size);
        t.words = {file_name + "\r" + word_from(rest, t.raw_bytes, false)};
        break;
    case 6:
        t.raw_bytes = std::min<size_t>(param % 64, rest_size);
        t.words = {word_from(rest, t.raw_bytes, true)};
        break;
    default: t.words = {file_name, ""}; break;
    }
    return t;
}

std::vector<uint8_t> file_now()
{
    struct stat s = {};
    check(fstat(memfd, &s) == 0, "fstat of the file");
    std::vector<uint8_t> content(static_cast<size_t>(s.st_size));
    check(pread(memfd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()), "pread");
    return content;
}

timespec modified_now()
{
    struct stat s = {};
    check(fstat(memfd, &s) == 0, "fstat of the file");
    return s.st_mtim;
}

// The descriptor that the next open gives.
int lowest_free_descriptor()
{
    const int fd = open("/dev/null", O_RDONLY);
    check(fd >= 0, "no descriptor free");
    close(fd);
    return fd;
}

// The machine before each run: a screen that no mode set would leave.
vga_state screen_pattern()
{
    vga_state vga;
    vga.mode = pattern_mode;
    for (size_t i = 0; i < sizeof vga.dac; ++i) vga.dac[i] = static_cast<uint8_t>(i * 7 % 64);
    for (size_t i = 0; i < sizeof vga.frame; ++i) vga.frame[i] = static_cast<uint8_t>(i * 13 + 1);
    return vga;
}

void expect_bytes(const uint8_t* got, const std::vector<uint8_t>& expected, const char* what)
{
    check(memcmp(got, expected.data(), expected.size()) == 0, what);
}

// The rules that hold for the storage and the screen after every run, as expected spells
// them out for this one.
void check_storage_and_screen(const run_outcome& expected, const vga_state& before)
{
    if (expected.name_fits || !expected.name_read) {
        std::vector<uint8_t> name_bytes(name_capacity + 1);
        std::copy(expected.name.begin(), expected.name.end(), name_bytes.begin());
        expect_bytes(reinterpret_cast<const uint8_t*>(name_buffer), name_bytes, "name_buffer");
    }
    expect_bytes(picture_buffer, expected.buffer, "picture_buffer");

    check(memory_vga.default_palette_loading, "default palette loading is off at the end");
    if (!expected.name_read) {
        check(memory_vga.mode == before.mode, "an empty tail changed the mode");
        check(memcmp(memory_vga.dac, before.dac, sizeof before.dac) == 0, "an empty tail changed the DAC");
        check(memcmp(memory_vga.frame, before.frame, sizeof before.frame) == 0, "an empty tail changed the frame");
        return;
    }
    check(memory_vga.mode == mode_13h, "the mode is not 13h");
    std::vector<uint8_t> palette(before.dac, before.dac + sizeof before.dac);
    if (before.default_palette_loading) palette.assign(vga_default_palette, vga_default_palette + sizeof before.dac);
    if (expected.palette_set) palette = expected.palette;
    expect_bytes(memory_vga.dac, palette, "the DAC");
    std::vector<uint8_t> frame(vga_window_size);
    std::copy(expected.pixels.begin(), expected.pixels.end(), frame.begin());
    expect_bytes(memory_vga.frame, frame, "the frame");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    memfd = memfd_create("picture", 0);
    if (memfd < 0) fail("memfd_create");
    file_name = "/proc/self/fd/" + std::to_string(memfd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < header_size) return -1;
    const uint8_t shape = data[0] & 7;
    const bool shrinks = data[0] & 16;
    const tail_choice tail = tail_words(shape, data[1], data + header_size, size - header_size);
    const std::vector<uint8_t> file(data + header_size + tail.raw_bytes, data + size);
    const size_t shrink_to = shrinks ? (data[2] | data[3] << 8) % (file.size() + 1) : file.size();
    check(ftruncate(memfd, 0) == 0 && pwrite(memfd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()),
          "writing the file");

    std::vector<const char*> words;
    for (const std::string& w : tail.words) words.push_back(w.c_str());
    run_inputs in;
    in.tail = words.empty() ? "" : " " + command_line_name(static_cast<int>(words.size()), words.data());
    in.name_opens_the_file = shape == 1 || shape == 2;
    in.file = file;
    in.readable = shrink_to;
    in.handle = lowest_free_descriptor();
    const run_outcome expected = expected_run(in);

    static const vga_state pattern = screen_pattern();
    memory_vga = pattern;
    memory_vga.default_palette_loading = data[0] & 8;
    const vga_state before = memory_vga;
    service_log log;
    log.watched_handle = in.handle;
    if (shrink_to < file.size()) {
        log.shrink_fd = memfd;
        log.shrink_to = static_cast<off_t>(shrink_to);
    }
    const timespec modified = modified_now();

    service_watcher = &log;
    const int code = run_viewer(static_cast<int>(words.size()), words.data());
    service_watcher = nullptr;

    // The handle was free before the run; the termination closes what the loader left open.
    const bool left_open = log.watched_open_at_termination;

    if (log.calls != expected.calls) {
        for (const std::string& c : log.calls) fprintf(stderr, "  called:   %s\n", c.c_str());
        for (const std::string& c : expected.calls) fprintf(stderr, "  expected: %s\n", c.c_str());
        fail("the service calls differ");
    }
    check(code == 0, "the return code is not 0");
    check(log.prefix_at_start == log.prefix_at_end, "the program segment prefix changed");
    check(left_open == expected.file_left_open, "the file was left open, or closed, against the rules");
    check(lowest_free_descriptor() == in.handle, "a descriptor is open after the termination");

    // The file, byte for byte, and its modification time unless the run cut it.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(log.shrunk ? shrink_to : file.size()));
    check(file_now() == cut, "the file changed");
    const timespec now = modified_now();
    check(log.shrunk || (now.tv_sec == modified.tv_sec && now.tv_nsec == modified.tv_nsec),
          "the file's modification time changed");

    check_storage_and_screen(expected, before);
    return 0;
}
