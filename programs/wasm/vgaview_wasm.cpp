// vgaview.wasm, the page's module: the run as the page starts it, and what the page learns of
// it. The service calls and show_picture's steps reach the same recorder as vgaview-explain's,
// and the lines are the same explanation(), read from the VGA that the run wrote. Built with
// the C library and libc++ for wasm32-wasi; the viewer, its services and the VGA are not.
//
// The page instantiates the module afresh for each run, so the viewer's storage starts
// cleared, as a program load leaves it, and so does this record.
#include <stddef.h>

#include <string>

#include "explanation/explanation.hpp"
#include "explanation/run_record.hpp"
#include "platform/command_tail.hpp"
#include "platform/program.hpp"
#include "platform/web/web.hpp"
#include "vga/vga.hpp"

namespace {

run_record record;
run_recorder recorder(record);
// The file's name, which the command tail is formed from, for the run and for the lines that
// tell of the tail.
std::string tail_name;
std::string text;

} // namespace

extern "C" {

// The VGA that the page carries between runs, and where its parts lie in it.
[[clang::export_name("vga")]] vga_state* vga()
{
    return &memory_vga;
}

[[clang::export_name("vga_size")]] size_t vga_size()
{
    return sizeof memory_vga;
}

[[clang::export_name("vga_mode_offset")]] size_t vga_mode_offset()
{
    return offsetof(vga_state, mode);
}

[[clang::export_name("vga_dac_offset")]] size_t vga_dac_offset()
{
    return offsetof(vga_state, dac);
}

[[clang::export_name("vga_frame_offset")]] size_t vga_frame_offset()
{
    return offsetof(vga_state, frame);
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

// The viewer's run with the command line "VGAVIEW name", the name in name_room. It ends in
// dos_terminate, whose import does not return.
[[clang::export_name("run")]] void run()
{
    form_command_tail(web_prefix, tail_name);
    watch_runs(&recorder);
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
