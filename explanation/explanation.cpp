#include "explanation/explanation.hpp"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/big_endian.hpp"
#include "common/escaped.hpp"
#include "driver/storage.hpp"
#include "explanation/cycles_explained.hpp"
#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/dos.hpp"

namespace {

using file_call = run_record::file_call;

// The name in quotes, every byte of it visible, so that no name can make a line of its own.
std::string quoted(const std::string& name)
{
    return '"' + escaped(name) + '"';
}

std::string access_of(uint8_t mode)
{
    return (mode & 0x07) == open_read_write ? "reading and writing" : "access mode " + std::to_string(mode);
}

// The system's reason for a failed service. A file too large for a 32-bit MS-DOS position
// is told in the viewer's own terms rather than in the C library's, which differ.
std::string reason(int error)
{
    if (error == EOVERFLOW) return "the file is 4 GiB or larger, beyond what an MS-DOS file position holds";
    return strerror(error);
}

// The open and the file services after it. False when the load failed.
bool explain_load(const run_record& run, std::vector<std::string>& lines)
{
    const run_record::open_call& open = *run.open;
    lines.push_back("name: " + quoted(open.name));
    if (!open.ok) {
        lines.push_back("open: for " + access_of(open.mode) + ": failed: " + reason(open.error));
        return false;
    }
    lines.push_back("open: opened for " + access_of(open.mode));

    bool closed = false;
    for (const file_call& call : run.file_calls) {
        const std::string failure = call.ok ? "" : ": failed: " + reason(call.error);
        switch (call.what) {
        case file_call::service::seek:
            if (call.origin == seek_from_end && !call.ok)
                lines.push_back("size: the move to the end" + failure);
            else if (call.origin == seek_from_end && call.position > picture_buffer_size)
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

// Where the conversion of a colour map from start stops: after 768 bytes, or at the end of
// picture_buffer.
uint32_t converted_end(uint32_t start)
{
    return start >= picture_buffer_size ? start : std::min<uint32_t>(start + dac_table_size, picture_buffer_size);
}

// What became of the colour map: the bytes converted, and those that read as zero.
std::string colour_map_told(const run_record& run)
{
    const uint32_t start = run.palette->data_start;
    const uint32_t end = converted_end(start);
    std::string told = end > start ? "; the colour map at " + range(start, end) + " converted"
                                   : "; the colour map, from " + std::to_string(start) +
                                         ", lies past the end of the buffer and nothing of it was converted";
    if (run.dac_registers_set) told += ", " + std::to_string(run.dac_registers_set) + " DAC registers set";
    const std::optional<uint32_t> size = file_size(run);
    if (size && start + dac_table_size > *size)
        told += "; its bytes from " + std::to_string(std::max(start, *size)) +
                " on lie past the end of the file and read as zero";
    return told;
}

void explain_chunks(const run_record& run, std::vector<std::string>& lines)
{
    for (const run_record::chunk_search& search : run.searches) {
        std::string line = search.tag + ": ";
        if (search.found)
            line += "at position " + std::to_string(search.position);
        else
            line += "missing";
        if (search.tag == "CMAP" && search.found && run.palette) line += colour_map_told(run);
        if (!search.found) line += ", so the viewer stops here";
        if (search.tag == "BODY" && run.palette && run.palette->body_before &&
            (!search.found || search.position != *run.palette->body_before)) {
            const uint32_t start = run.palette->data_start;
            line += "; the \"BODY\" at position " + std::to_string(*run.palette->body_before) +
                    " lay among the converted colour map bytes (" + range(start, converted_end(start)) +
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
    // Of the bytes counted, those after the file read as zero; those after the buffer are not
    // read at all.
    const uint32_t size = file_size(run).value_or(picture_buffer_size);
    const uint32_t zero_from = std::max<uint32_t>(body.data_start, size);
    const uint32_t zero_to = std::min<uint32_t>(end, picture_buffer_size);
    if (zero_to > zero_from)
        count += "; " + std::to_string(zero_to - zero_from) + " of them lie past the end of the file and read as zero";
    const uint32_t unread_from = std::max<uint32_t>(body.data_start, picture_buffer_size);
    if (end > unread_from)
        count += "; " + std::to_string(end - unread_from) + " lie past the end of the buffer, at " +
                 std::to_string(picture_buffer_size) + ", and are not read";
    lines.push_back(count);

    std::string pixels = "pixels: " + std::to_string(run.pixels_written) + " written; ";
    if (run.pixels_written == frame_size)
        pixels += "the frame was full";
    else if (end > picture_buffer_size && body.count > 0)
        pixels += "the end of the buffer, at " + std::to_string(picture_buffer_size) + ", came before the count ran out";
    else
        pixels += "the count ran out";
    lines.push_back(pixels);
}

// --- what the viewer ignores ------------------------------------------------------------
// The viewer takes every body as ByteRun1 bytes that are pixels of a 320 x 200 screen, one
// byte each. The FORM type and the bitmap header say whether that is what the file holds;
// each way in which it is not gets a line.

// The end of each such line: what to do, and what the screen shows meanwhile.
std::string make_hint(const run_record& run)
{
    return std::string("vgaview-make makes a file that shows it; as it is, ") +
           (run.pixels_written > 0 ? "the screen looks scrambled" : "its pixels would look scrambled");
}

// The fields of a bitmap header, as its data's bytes hold them.
struct bitmap_header {
    static constexpr size_t size = 20;
    uint32_t width, height;
    uint8_t planes, masking, compression;
};

bitmap_header header_at(const std::vector<uint8_t>& file, size_t data)
{
    return {get_u16(file.data() + data), get_u16(file.data() + data + 2), file[data + 8], file[data + 9],
            file[data + 10]};
}

constexpr uint8_t masking_has_mask = 1;
constexpr uint8_t compression_byte_run_1 = 1;

// The kind of a picture file that the viewer does not read, by the bytes that it starts with;
// empty for any other file.
std::string picture_kind(const std::vector<uint8_t>& start)
{
    const auto starts_with = [&](std::string_view signature, size_t at = 0) {
        return start.size() >= at + signature.size() &&
               std::equal(signature.begin(), signature.end(), start.begin() + static_cast<long>(at),
                          [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; });
    };
    if (starts_with("\x89PNG\r\n\x1a\n")) return "a PNG picture";
    if (starts_with("\xff\xd8\xff")) return "a JPEG picture";
    if (starts_with("GIF87a") || starts_with("GIF89a")) return "a GIF picture";
    // BM, then after the file's size, 4 bytes kept and the pixels' place, the size of one of
    // the bitmap headers that Windows and OS/2 wrote.
    constexpr uint32_t bitmap_header_sizes[] = {12, 40, 52, 56, 64, 108, 124};
    if (starts_with("BM") && start.size() >= 18 &&
        std::find(std::begin(bitmap_header_sizes), std::end(bitmap_header_sizes),
                  uint32_t{start[14]} | uint32_t{start[15]} << 8 | uint32_t{start[16]} << 16 | uint32_t{start[17]} << 24) !=
            std::end(bitmap_header_sizes))
        return "a BMP picture";
    if (starts_with(std::string_view("II*\0", 4)) || starts_with(std::string_view("MM\0*", 4))) return "a TIFF picture";
    if (starts_with("RIFF") && starts_with("WEBP", 8)) return "a WebP picture";
    return "";
}

// A line for a picture file of a kind that the viewer does not read.
void explain_kind(const run_record& run, std::vector<std::string>& lines)
{
    const std::string kind = picture_kind(run.file_bytes.empty() ? run.file_start : run.file_bytes);
    if (!kind.empty())
        lines.push_back("kind: " + kind + ", not an IFF picture that the viewer reads; vgaview-make makes it into "
                        "a file that the viewer shows");
}

// The lines for the header's fields that keep the screen from showing the picture; whether
// there were any.
bool explain_header(const run_record& run, std::vector<std::string>& lines)
{
    bool scrambled = false;
    // A line for a field that keeps the body's bytes from being the screen's pixels.
    const auto scrambles = [&](const std::string& what) {
        lines.push_back(what + "; " + make_hint(run));
        scrambled = true;
    };
    const std::vector<uint8_t>& file = run.file_bytes;
    const bool form = file.size() >= 12 && std::equal(file.begin(), file.begin() + 4, "FORM");
    const std::string type = form ? std::string(file.begin() + 8, file.begin() + 12) : "";
    if (type == "ILBM")
        scrambles("form: \"ILBM\", a planar picture: the viewer shows its bit-planes as bytes");
    else if (form && type != "PBM ")
        scrambles("form: " + quoted(type) + ", not a \"PBM \" picture");

    // The viewer's first search is for the bitmap header.
    if (run.searches.empty() || !run.searches.front().found) return scrambled;
    const size_t data = size_t{run.searches.front().position} + chunk_data_offset;
    if (data + bitmap_header::size > file.size()) return scrambled;
    const bitmap_header header = header_at(file, data);
    if (header.width != frame_width)
        scrambles("width and height: the header says " + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + ", not 320 x 200, so its rows are not the screen's");
    // Rows of the screen's width are the screen's rows, as many as there are: a height of
    // its own leaves the picture as it is, cut at the screen's end or short of it. A taller
    // one shows its first 200 rows only where the body filled the frame.
    else if (header.height != frame_height)
        lines.push_back("height: the header says " + std::to_string(header.height) + " rows, not 200: " +
                        (header.height < frame_height         ? "the rows below its last are not the picture's"
                         : run.pixels_written == frame_size ? "the screen shows its first 200"
                                                            : "the screen has room for its first 200"));
    if (header.compression != compression_byte_run_1)
        scrambles("compression: the header says " + std::to_string(header.compression) +
                  ", but the viewer unpacks every body as ByteRun1, which is 1");
    if (header.masking == masking_has_mask)
        scrambles("mask: the header says the body holds a mask plane, which the viewer shows as pixels too");
    if (type == "PBM " && header.planes < 8)
        scrambles("planes: the header says " + std::to_string(header.planes) + ", fewer than the 8 of a byte a pixel");
    return scrambled;
}

// What the screen shows at the end; scrambled: the body's bytes are not the screen's pixels.
std::string screen(const run_record& run, const vga_state& vga, bool scrambled)
{
    if (!run.mode_13h_set) return "screen: as it was: the viewer did not set mode 13h";
    if (run.dac_registers_set == 0) return "screen: black: the cleared mode 13h frame in the default palette";
    if (run.pixels_written == 0)
        return "screen: the cleared frame: every pixel is register 0, which the colour map set to (" +
               std::to_string(vga.dac[0]) + ", " + std::to_string(vga.dac[1]) + ", " + std::to_string(vga.dac[2]) +
               ") of 63";
    const std::string shown = scrambled ? "the file's bytes as pixels, not its picture" : "the picture";
    if (run.pixels_written < frame_size)
        return "screen: " + std::string(scrambled ? "the first " + std::to_string(run.pixels_written) +
                                                        " of the file's bytes as pixels, not its picture"
                                                  : "the picture's first " + std::to_string(run.pixels_written) +
                                                        " pixels") +
               ", register 0 below";
    return "screen: " + shown;
}

} // namespace

std::vector<std::string> explanation(const run_record& run, const std::string& tail_name,
                                     const vga_state& vga)
{
    std::vector<std::string> lines;
    bool scrambled = false;
    if (!run.mode_13h_set)
        lines.push_back("name: none: the command tail is empty");
    else if (!run.open && tail_name.find(carriage_return) != std::string::npos)
        lines.push_back("name: " + quoted(tail_name) +
                        ": holds a carriage return, which ends an MS-DOS command tail, so the viewer opened nothing");
    else if (!run.open)
        lines.push_back("name: " + quoted(tail_name) + ": longer than " + std::to_string(name_capacity) +
                        " bytes, so the viewer opened nothing");
    else {
        const bool loaded = explain_load(run, lines);
        if (loaded) {
            explain_chunks(run, lines);
            if (run.body) explain_body(run, lines);
            scrambled = explain_header(run, lines);
        }
        if (run.open->ok) explain_kind(run, lines);
        if (loaded) explain_cycles(run.file_bytes, lines);
    }
    lines.push_back(screen(run, vga, scrambled));
    return lines;
}
