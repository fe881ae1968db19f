// libFuzzer entry: one whole run of the viewer on the hosted platform per input
// (run_input.hpp), from viewer_main to shut_down, checked against expected_run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/storage.hpp"
#include "expected_run.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "run_input.hpp"
#include "service_log.hpp"
#include "vga/default_palette.hpp"
#include "vga/vga.hpp"

namespace {

constexpr uint8_t pattern_mode = 0x03;

timespec modified_now()
{
    struct stat s = {};
    check(fstat(run_file().fd, &s) == 0, "fstat of the file");
    return s.st_mtim;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run_input input;
    if (!read_run_input(data, size, input)) return -1;
    const std::vector<uint8_t>& file = input.file;
    const size_t shrink_to = input.shrink_to;
    const std::vector<const char*> words = input.argv();
    const run_inputs in = model_inputs(input);
    const run_outcome expected = expected_run(in);

    static const vga_state pattern = screen_pattern();
    memory_vga = pattern;
    memory_vga.default_palette_loading = input.default_palette_loading;
    const vga_state before = memory_vga;
    service_log log;
    log.watched_handle = in.handle;
    if (shrink_to < file.size()) {
        log.shrink_fd = run_file().fd;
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
    check(file_now(run_file()) == cut, "the file changed");
    const timespec now = modified_now();
    check(log.shrunk || (now.tv_sec == modified.tv_sec && now.tv_nsec == modified.tv_nsec),
          "the file's modification time changed");

    check_storage_and_screen(expected, before);
    return 0;
}
