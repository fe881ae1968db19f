// The run as the page starts it, and what the page learns of it: the service calls reach the
// same recorder as vgaview-explain's, show_picture's steps reach the same wrappers
// (step_wraps.cpp, through wasm-ld's --wrap), and the lines are the same explanation().
// Built with the C library and libc++ for wasm32-wasi; the viewer and its services are not.
//
// The page instantiates the module afresh for each run, so the viewer's storage starts
// cleared, as a program load leaves it, and so does this record.
#include <errno.h>
#include <stddef.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "driver/driver.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/web/web.hpp"
#include "programs/explanation.hpp"
#include "programs/run_record.hpp"

namespace {

run_record record;
run_recorder recorder(record);
// The name as the page formed it from the file's, for the lines that tell of the tail.
std::string tail_name;
std::string text;
// explanation() reads the VGA as the hosted build keeps it.
hosted_vga_state vga;

} // namespace

void seen_opened(const char* name, uint8_t mode, bool ok, int error)
{
    errno = error;
    recorder.opened(name, mode, ok);
}

void seen_moved(uint16_t handle, uint8_t origin, bool ok, int error, uint32_t position)
{
    errno = error;
    recorder.moved(handle, origin, ok, position);
}

void seen_read(uint16_t handle, const uint8_t* destination, uint16_t count, bool ok, int error, uint16_t delivered)
{
    errno = error;
    recorder.read(handle, destination, count, ok, delivered);
}

void seen_closed(uint16_t handle, bool ok, int error)
{
    errno = error;
    recorder.closed(handle, ok);
}

void seen_terminated(uint8_t return_code)
{
    recorder.terminated(return_code);
}

void seen_mode_set(uint8_t mode)
{
    recorder.mode_set(mode);
}

void seen_dac_set(uint8_t first, uint16_t count, const uint8_t* table)
{
    recorder.dac_set(first, count, table);
}

void seen_palette_loading_set(uint8_t setting)
{
    recorder.palette_loading_set(setting);
}

void seen_frame_written(uint16_t offset, uint16_t count)
{
    recorder.frame_written(offset, count);
}

extern "C" {

// Where the page writes the command tail, and the VGA that it carries between runs.
[[clang::export_name("prefix")]] uint8_t* prefix()
{
    return web_prefix;
}

[[clang::export_name("vga")]] web_vga_state* vga_state()
{
    return &web_vga;
}

[[clang::export_name("vga_size")]] size_t vga_size()
{
    return sizeof web_vga;
}

// Room for the file's name, size bytes, for the page to write into.
[[clang::export_name("name_room")]] char* name_room(size_t size)
{
    tail_name.assign(size, '\0');
    return tail_name.data();
}

// The viewer's run. It ends in dos_terminate, whose import does not return.
[[clang::export_name("run")]] void run()
{
    step_record = &record;
    viewer_main();
}

// After the run: its explanation as lines, each closed by a newline, at explanation_text().
[[clang::export_name("explain")]] size_t explain()
{
    vga.mode = web_vga.mode;
    vga.default_palette_loading = web_vga.default_palette_loading != 0;
    std::copy(std::begin(web_vga.dac), std::end(web_vga.dac), vga.dac);
    std::copy(std::begin(web_vga.frame), std::end(web_vga.frame), vga.frame);
    text.clear();
    for (const std::string& line : explanation(record, tail_name, vga)) text += line + '\n';
    return text.size();
}

[[clang::export_name("explanation_text")]] const char* explanation_text()
{
    return text.data();
}

} // extern "C"
