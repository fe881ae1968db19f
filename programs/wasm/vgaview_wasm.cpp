// vgaview.wasm, the page's module: the run as the page starts it, and what the page learns of
// it. The service calls reach the same recorder as vgaview-explain's, show_picture's steps
// reach the same wrappers (through wasm-ld's --wrap), and the lines are the same
// explanation(), read from the VGA that the run wrote. Built with the C library and libc++ for
// wasm32-wasi; the viewer, its services and the VGA are not.
//
// The page instantiates the module afresh for each run, so the viewer's storage starts
// cleared, as a program load leaves it, and so does this record.
#include <stddef.h>

#include <string>

#include "driver/driver.hpp"
#include "explanation/explanation.hpp"
#include "explanation/run_record.hpp"
#include "platform/observer.hpp"
#include "platform/web/web.hpp"
#include "vga/vga.hpp"

namespace {

run_record record;
run_recorder recorder(record);
// The name as the page formed it from the file's, for the lines that tell of the tail.
std::string tail_name;
std::string text;

} // namespace

extern "C" {

// Where the page writes the command tail, and the VGA that it carries between runs.
[[clang::export_name("prefix")]] uint8_t* prefix()
{
    return web_prefix;
}

[[clang::export_name("vga")]] vga_state* vga()
{
    return &memory_vga;
}

[[clang::export_name("vga_size")]] size_t vga_size()
{
    return sizeof memory_vga;
}

// Room for the file's name, size bytes, for the page to write into.
[[clang::export_name("name_room")]] char* name_room(size_t size)
{
    tail_name.assign(size, '\0');
    return tail_name.data();
}

// After the run, room for the first bytes of the file, size bytes (file_start_size at most),
// for the page to write into where the run read none of it; null where it did (or opened none).
[[clang::export_name("start_room")]] uint8_t* start_room(size_t size)
{
    if (!wants_file_start(record) || size > file_start_size) return nullptr;
    record.file_start.assign(size, 0);
    return record.file_start.data();
}

// The viewer's run. It ends in dos_terminate, whose import does not return.
[[clang::export_name("run")]] void run()
{
    service_watcher = &recorder;
    step_record = &record;
    viewer_main();
}

// After the run: its explanation as lines, each closed by a newline, at explanation_text().
[[clang::export_name("explain")]] size_t explain()
{
    text.clear();
    for (const std::string& line : explanation(record, tail_name, memory_vga)) text += line + '\n';
    return text.size();
}

[[clang::export_name("explanation_text")]] const char* explanation_text()
{
    return text.data();
}

} // extern "C"
