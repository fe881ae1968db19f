#include "programs/explanation.hpp"

#include <string.h>

#include <algorithm>
#include <optional>

#include "driver/driver.hpp"
#include "picture/picture.hpp"
#include "platform/dos.hpp"

namespace {

using file_call = run_record::file_call;

std::string quoted(const std::string& name)
{
    return '"' + name + '"';
}

std::string access_of(uint8_t mode)
{
    return (mode & 0x07) == open_read_write ? "reading and writing" : "access mode " + std::to_string(mode);
}

// The open and the file services after it. False when the load failed.
bool explain_load(const run_record& run, std::vector<std::string>& lines)
{
    const run_record::open_call& open = *run.open;
    lines.push_back("name: " + quoted(open.name));
    if (!open.ok) {
        lines.push_back("open: for " + access_of(open.mode) + ": failed: " + strerror(open.error));
        return false;
    }
    lines.push_back("open: opened for " + access_of(open.mode));

    bool closed = false;
    for (size_t i = 0; i < run.file_calls.size(); ++i) {
        const file_call& call = run.file_calls[i];
        const std::string failure = call.ok ? "" : std::string(": failed: ") + strerror(call.error);
        switch (call.what) {
        case file_call::service::seek:
            if (call.origin == seek_from_end && !call.ok)
                lines.push_back("size: the move to the end" + failure);
            else if (call.origin == seek_from_end && i + 1 == run.file_calls.size())
                lines.push_back("size: " + std::to_string(call.position) + " bytes: larger than the " +
                                std::to_string(picture_buffer_size) + " bytes that the viewer holds, so nothing was read");
            else if (call.origin == seek_from_end)
                lines.push_back("size: " + std::to_string(call.position) + " bytes");
            else if (!call.ok)
                lines.push_back("seek: the move back to the start" + failure);
            break;
        case file_call::service::read:
            if (!call.ok)
                lines.push_back("read: " + std::to_string(call.asked) + " bytes asked" + failure);
            else
                lines.push_back("read: " + std::to_string(call.asked) + " bytes asked, " +
                                std::to_string(call.delivered) + " delivered" +
                                (call.delivered < call.asked ? ": the file ended first" : ""));
            break;
        case file_call::service::close:
            lines.push_back(call.ok ? "close: closed" : "close" + failure);
            closed = call.ok;
            break;
        }
    }
    if (run.file_calls.empty() || run.file_calls.back().what != file_call::service::close)
        lines.push_back("close: not called: the load failed, and the program's end closes the file");
    return closed;
}

// The file's size from the move to its end, when it was measured.
std::optional<uint32_t> file_size(const run_record& run)
{
    for (const file_call& call : run.file_calls)
        if (call.what == file_call::service::seek && call.origin == seek_from_end && call.ok) return call.position;
    return std::nullopt;
}

std::string range(uint32_t first, uint32_t past_last)
{
    return std::to_string(first) + " to " + std::to_string(past_last - 1);
}

void explain_chunks(const run_record& run, std::vector<std::string>& lines)
{
    for (const run_record::chunk_search& search : run.searches) {
        std::string line = search.tag + ": ";
        if (search.found)
            line += "at position " + std::to_string(search.position);
        else
            line += "missing";
        if (search.tag == "CMAP" && search.found && run.palette) {
            const uint32_t start = run.palette->data_start;
            const uint32_t end = std::min<uint32_t>(start + dac_table_size, picture_buffer_size);
            line += "; the colour map at " + range(start, end) + " converted";
            if (run.dac_registers_set) line += ", " + std::to_string(run.dac_registers_set) + " DAC registers set";
            const std::optional<uint32_t> size = file_size(run);
            if (size && start + dac_table_size > *size)
                line += "; its bytes from " + std::to_string(std::max(start, *size)) +
                        " on lie past the end of the file and read as zero";
        }
        if (!search.found) line += ", so the viewer stops here";
        if (search.tag == "BODY" && run.palette && run.palette->body_before &&
            (!search.found || search.position != *run.palette->body_before)) {
            const uint32_t start = run.palette->data_start;
            line += "; the \"BODY\" at position " + std::to_string(*run.palette->body_before) +
                    " lay among the converted colour map bytes (" +
                    range(start, std::min<uint32_t>(start + dac_table_size, picture_buffer_size)) +
                    ") and was hidden by the conversion";
        }
        lines.push_back(line);
    }
}

void explain_body(const run_record& run, std::vector<std::string>& lines)
{
    const run_record::body_unpacking& body = *run.body;
    const uint32_t end = uint32_t{body.data_start} + body.count;
    std::string count = "count: " + std::to_string(body.count) + " packed bytes from position " +
                        std::to_string(body.data_start);
    const std::optional<uint32_t> size = file_size(run);
    if (size && end > *size)
        count += "; " + std::to_string(end - std::max<uint32_t>(body.data_start, *size)) +
                 " of them lie past the end of the file and read as zero";
    lines.push_back(count);

    std::string pixels = "pixels: " + std::to_string(run.pixels_written) + " written; ";
    if (run.pixels_written == frame_size)
        pixels += "the frame was full";
    else if (end > picture_buffer_size)
        pixels += "the end of the buffer, at " + std::to_string(picture_buffer_size) + ", came before the count ran out";
    else
        pixels += "the count ran out";
    lines.push_back(pixels);
}

std::string screen(const run_record& run, const hosted_vga_state& vga)
{
    if (!run.mode_13h_set) return "screen: as it was: the viewer did not set mode 13h";
    if (run.dac_registers_set == 0) return "screen: black: the cleared mode 13h frame in the default palette";
    if (run.pixels_written == 0)
        return "screen: the cleared frame: every pixel is register 0, which the colour map set to (" +
               std::to_string(vga.dac[0]) + ", " + std::to_string(vga.dac[1]) + ", " + std::to_string(vga.dac[2]) +
               ") of 63";
    if (run.pixels_written < frame_size)
        return "screen: the picture's first " + std::to_string(run.pixels_written) + " pixels, register 0 below";
    return "screen: the picture";
}

} // namespace

std::vector<std::string> explanation(const run_record& run, const std::string& tail_name,
                                     const hosted_vga_state& vga)
{
    std::vector<std::string> lines;
    if (!run.mode_13h_set)
        lines.push_back("name: none: the command tail is empty");
    else if (!run.open)
        lines.push_back("name: " + quoted(tail_name) + ": longer than " + std::to_string(name_capacity) +
                        " characters, so the viewer opened nothing");
    else if (explain_load(run, lines)) {
        explain_chunks(run, lines);
        if (run.body) explain_body(run, lines);
    }
    lines.push_back(screen(run, vga));
    return lines;
}
