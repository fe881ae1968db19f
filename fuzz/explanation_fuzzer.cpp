// libFuzzer entry: one whole run of the viewer per input (run_input.hpp), as vgaview-explain and
// the page make it, recorded and told by explanation(); each line that it makes is checked
// against the run, worked out from the input alone (expected_run and the searches here): its
// facts and figures, its place among the others, and that it holds no control character.
//
// Every run starts on a VGA as switched on, with default palette loading on, as each of
// vgaview-explain's runs does and as each run leaves it for the page's next: header bit 3 is
// not used.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_endian.hpp"
#include "common/escaped.hpp"
#include "explanation/explanation.hpp"
#include "explanation/run_record.hpp"
#include "expected_run.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "run_input.hpp"
#include "tests/support/byterun1_model.hpp"
#include "vga/vga.hpp"

namespace {

constexpr size_t npos = std::string::npos;

// The lines' kinds, in the order in which they may come.
constexpr const char* line_kinds[] = {"name", "open", "size", "read", "close", "BMHD", "CMAP", "BODY",
                                      "count", "pixels", "form", "width and height", "height",
                                      "compression", "mask", "planes", "kind", "cycle", "screen"};

size_t rank_of(const std::string& line)
{
    const size_t colon = line.find(": ");
    check(colon != npos, "a line is not \"what: how it went\"");
    const std::string kind = line.substr(0, colon);
    const auto found = std::find(std::begin(line_kinds), std::end(line_kinds), kind);
    if (found == std::end(line_kinds)) {
        fprintf(stderr, "  the line: %s\n", line.c_str());
        fail("a line of a kind that this fuzzer does not know: add its kind and its checks here");
    }
    return static_cast<size_t>(found - std::begin(line_kinds));
}

// The lines, looked up by their kind.
class told {
public:
    explicit told(const std::vector<std::string>& lines) : all(lines) {}

    // The line of this kind; empty when there is none.
    std::string of(const std::string& kind) const
    {
        for (const std::string& line : all)
            if (line.rfind(kind + ": ", 0) == 0) return line;
        return "";
    }
    bool has(const std::string& kind) const { return !of(kind).empty(); }

    // The line of this kind must be there and start with start; where start ends in a number,
    // that number must end there too ("at position 1" is not "at position 12").
    void expect(const std::string& kind, const std::string& start, const char* what) const
    {
        const std::string line = of(kind);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!line.starts_with(start) ||
            (!start.empty() && digit(start.back()) && line.size() > start.size() && digit(line[start.size()]))) {
            fprintf(stderr, "  the line:    %s\n  should start: %s\n", line.c_str(), start.c_str());
            fail(what);
        }
    }

private:
    const std::vector<std::string>& all;
};

bool holds(const std::string& line, const std::string& part)
{
    return line.find(part) != npos;
}

// The first place of tag in bytes, or npos.
size_t position_of(const std::vector<uint8_t>& bytes, const char* tag)
{
    const void* found = memmem(bytes.data(), bytes.size(), tag, 4);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes.data()) : npos;
}

std::string range(size_t first, size_t past_last)
{
    return std::to_string(first) + " to " + std::to_string(past_last - 1);
}

// The lines of a run whose load succeeded: the chunks, the count and the pixels. loaded is
// picture_buffer as the load left it, expected the run's outcome.
void check_picture_lines(const told& lines, const std::vector<uint8_t>& file, const std::vector<uint8_t>& loaded,
                         const run_outcome& expected)
{
    const size_t size = file.size();
    const size_t header = position_of(loaded, "BMHD");
    if (header == npos) {
        lines.expect("BMHD", "BMHD: missing, so the viewer stops here", "the missing BMHD");
        check(!lines.has("CMAP"), "a CMAP line after a missing BMHD");
        return;
    }
    lines.expect("BMHD", "BMHD: at position " + std::to_string(header), "BMHD's position");

    const size_t colour_map = position_of(loaded, "CMAP");
    if (colour_map == npos) {
        lines.expect("CMAP", "CMAP: missing, so the viewer stops here", "the missing CMAP");
        check(!lines.has("BODY"), "a BODY line after a missing CMAP");
        return;
    }
    const size_t map_start = colour_map + 8;
    const size_t map_end = std::min(map_start + 768, buffer_bytes);
    const std::string cmap = lines.of("CMAP");
    if (map_start < buffer_bytes)
        lines.expect("CMAP", "CMAP: at position " + std::to_string(colour_map) + "; the colour map at " +
                                 range(map_start, map_end) + " converted, 256 DAC registers set",
                     "the colour map's place");
    else
        lines.expect("CMAP", "CMAP: at position " + std::to_string(colour_map) + "; the colour map, from " +
                                 std::to_string(map_start) + ", lies past the end of the buffer",
                     "a colour map past the buffer");
    const bool past_file = map_start + 768 > size;
    check(past_file == holds(cmap, "lie past the end of the file and read as zero"),
          "the colour map's bytes past the file, told or not");
    if (past_file) check(holds(cmap, "its bytes from " + std::to_string(std::max(map_start, size)) + " on"),
                         "where the colour map's bytes past the file begin");

    const size_t body = position_of(expected.buffer, "BODY");
    const size_t body_before = position_of(loaded, "BODY");
    const std::string body_line = lines.of("BODY");
    check(holds(body_line, "was hidden by the conversion") == (body_before != npos && body_before != body),
          "a BODY hidden by the conversion, told or not");
    if (body_before != npos && body_before != body)
        check(holds(body_line, "the \"BODY\" at position " + std::to_string(body_before) + " lay among"),
              "the hidden BODY's position");
    if (body == npos) {
        lines.expect("BODY", "BODY: missing, so the viewer stops here", "the missing BODY");
        check(!lines.has("count") && !lines.has("pixels"), "a count or pixels after a missing BODY");
        return;
    }
    lines.expect("BODY", "BODY: at position " + std::to_string(body), "BODY's position");

    const auto at = [&](size_t p) { return p < expected.buffer.size() ? expected.buffer[p] : uint8_t{0}; };
    const size_t count = at(body + 6) << 8 | at(body + 7);
    const size_t data = body + 8;
    lines.expect("count", "count: " + std::to_string(count) + " packed bytes from position " + std::to_string(data),
                 "the count");
    const std::string count_line = lines.of("count");
    const size_t end = data + count;
    const size_t zero_from = std::max(data, size), zero_to = std::min(end, buffer_bytes);
    check(holds(count_line, "past the end of the file") == (zero_to > zero_from), "counted bytes past the file");
    if (zero_to > zero_from)
        check(holds(count_line, "; " + std::to_string(zero_to - zero_from) + " of them lie past the end of the file"),
              "the number of counted bytes past the file");
    const size_t unread_from = std::max(data, buffer_bytes);
    check(holds(count_line, "past the end of the buffer") == (end > unread_from), "counted bytes past the buffer");
    if (end > unread_from)
        check(holds(count_line, "; " + std::to_string(end - unread_from) + " lie past the end of the buffer"),
              "the number of counted bytes past the buffer");

    const size_t pixels = expected.pixels.size();
    const std::string why = pixels == frame_bytes                ? "the frame was full"
                            : end > buffer_bytes && count > 0 ? "the end of the buffer, at 64000, came before the count ran out"
                                                              : "the count ran out";
    lines.expect("pixels", "pixels: " + std::to_string(pixels) + " written; " + why, "the pixels");
}

// The lines that tell what the bitmap header and the FORM say: their figures are the file's.
// pixels is the number that the run wrote.
void check_header_lines(const told& lines, const std::vector<uint8_t>& file, const std::vector<uint8_t>& loaded,
                        size_t pixels)
{
    const size_t header = position_of(loaded, "BMHD");
    const size_t data = header + 8;
    const bool read_whole = header != npos && data + 20 <= file.size();
    for (const char* kind : {"width and height", "height", "compression", "mask", "planes"})
        check(read_whole || !lines.has(kind), "a line of the header's fields where the file holds no whole header");
    if (!read_whole) return;
    const uint16_t width = get_u16(file.data() + data), height = get_u16(file.data() + data + 2);
    if (lines.has("width and height"))
        lines.expect("width and height",
                     "width and height: the header says " + std::to_string(width) + " x " + std::to_string(height),
                     "the header's width and height");
    check(lines.has("width and height") == (width != 320), "a width other than 320, told or not");
    // Rows of the screen's width are the screen's rows: as many of them show as the body filled.
    if (lines.has("height"))
        check(lines.of("height") == "height: the header says " + std::to_string(height) + " rows, not 200: " +
                                        (height < 200            ? "the rows below its last are not the picture's"
                                         : pixels == frame_bytes ? "the screen shows its first 200"
                                                                 : "the screen has room for its first 200"),
              "the height");
    check(lines.has("height") == (width == 320 && height != 200), "a height other than 200, told or not");
    check(lines.has("compression") == (file[data + 10] != 1), "a compression other than ByteRun1, told or not");
    if (lines.has("compression"))
        lines.expect("compression", "compression: the header says " + std::to_string(file[data + 10]) + ",",
                     "the compression");
    check(lines.has("mask") == (file[data + 9] == 1), "a mask plane, told or not");
    const bool pbm = file.size() >= 12 && std::equal(file.begin(), file.begin() + 4, "FORM") &&
                     std::equal(file.begin() + 8, file.begin() + 12, "PBM ");
    check(lines.has("planes") == (pbm && file[data + 8] < 8), "a PBM of fewer than 8 planes, told or not");
    if (lines.has("planes"))
        lines.expect("planes", "planes: the header says " + std::to_string(file[data + 8]) + ",", "the planes");
}

// The kind of picture that a file starting with start is, as the formats begin; empty for
// any other.
std::string kind_of(const std::vector<uint8_t>& start)
{
    using namespace std::string_view_literals;
    const auto starts = [&](std::string_view bytes, size_t at = 0) {
        return start.size() >= at + bytes.size() &&
               std::string_view(reinterpret_cast<const char*>(start.data()) + at, bytes.size()) == bytes;
    };
    const uint32_t info_size = start.size() >= 18 ? start[14] | start[15] << 8 | start[16] << 16 | uint32_t{start[17]} << 24 : 0;
    const bool bmp_info = info_size == 12 || info_size == 40 || info_size == 52 || info_size == 56 || info_size == 64 ||
                          info_size == 108 || info_size == 124;
    if (starts("\x89PNG\r\n\x1a\n"sv)) return "a PNG picture";
    if (starts("\xff\xd8\xff"sv)) return "a JPEG picture";
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "a GIF picture";
    if (starts("BM"sv) && bmp_info) return "a BMP picture";
    if (starts("II*\0"sv) || starts("MM\0*"sv)) return "a TIFF picture";
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return "a WebP picture";
    return "";
}

// The kind line, told of a file of another kind than the viewer reads, by the bytes that the
// run or the program read of it.
void check_kind_line(const told& lines, const std::vector<uint8_t>& start)
{
    const std::string kind = kind_of(start);
    check(lines.has("kind") == !kind.empty(), "a picture of another kind, told or not");
    if (!kind.empty()) lines.expect("kind", "kind: " + kind + ", not an IFF picture", "the kind of picture");
}

// The form line, told of a FORM of another type than "PBM ".
void check_form_line(const told& lines, const std::vector<uint8_t>& file)
{
    const bool form = file.size() >= 12 && std::equal(file.begin(), file.begin() + 4, "FORM");
    const std::string type = form ? std::string(file.begin() + 8, file.begin() + 12) : "";
    check(lines.has("form") == (form && type != "PBM "), "a FORM of another type, told or not");
    if (type == "ILBM") lines.expect("form", "form: \"ILBM\", a planar picture", "the planar picture");
    else if (form && type != "PBM ")
        lines.expect("form", "form: \"" + escaped(type) + "\", not a \"PBM \" picture", "the FORM's type");
}

// The cycle lines of a file read whole: each names a CRNG, CCRT or DRNG chunk whose tag, and
// the length after it, lie within the file at the position that it gives, in the file's order.
void check_cycle_lines(const std::vector<std::string>& all, const std::vector<uint8_t>& file)
{
    size_t after = 0;
    for (const std::string& line : all) {
        if (line.rfind("cycle: ", 0) != 0) continue;
        const std::string tag = line.substr(7, 4);
        check(tag == "CRNG" || tag == "CCRT" || tag == "DRNG", "a cycle line of another chunk");
        check(line.compare(11, 13, " at position ") == 0, "a cycle line without its position");
        const size_t position = std::stoul(line.substr(24));
        check(position >= 12 && position >= after && position + 8 <= file.size(), "a cycle's position in the file");
        check(std::equal(tag.begin(), tag.end(), file.begin() + static_cast<long>(position)),
              "a cycle's tag at its position");
        after = position + 8;
    }
}

// The lines that say the body's bytes are not the screen's pixels. Each is held to the file by
// check_form_line and check_header_lines; each ends by telling what the screen shows of it.
constexpr const char* scrambling_kinds[] = {"form", "width and height", "compression", "mask", "planes"};

// Whether the screen shows the file's bytes rather than its picture: so when any scrambling
// line is told, and each of those says so.
bool check_scrambling_lines(const told& lines, size_t pixels)
{
    const std::string hint = std::string("; vgaview-make makes a file that shows it; as it is, ") +
                             (pixels > 0 ? "the screen looks scrambled" : "its pixels would look scrambled");
    bool scrambled = false;
    for (const char* kind : scrambling_kinds) {
        const std::string line = lines.of(kind);
        if (line.empty()) continue;
        scrambled = true;
        if (!line.ends_with(hint)) {
            fprintf(stderr, "  the line:   %s\n  should end: %s\n", line.c_str(), hint.c_str());
            fail("what a scrambling line says of the screen");
        }
    }
    return scrambled;
}

void check_lines(const std::vector<std::string>& all, const run_input& input, const run_outcome& expected)
{
    check(!all.empty(), "no lines");
    for (size_t i = 0; i < all.size(); ++i) {
        for (const char c : all[i])
            check(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F, "a line holds a control character");
        // A line for each colour cycle: of that kind alone there may be several.
        const bool cycles = i > 0 && all[i].rfind("cycle: ", 0) == 0 && all[i - 1].rfind("cycle: ", 0) == 0;
        if (i > 0 && !cycles) check(rank_of(all[i]) > rank_of(all[i - 1]), "a line out of its order, or two of one kind");
    }
    const told lines(all);
    check(all.front().rfind("name: ", 0) == 0, "the first line is not the name's");
    check(all.back().rfind("screen: ", 0) == 0, "the last line is not the screen's");

    if (!expected.name_read) {
        check(all.size() == 2, "an empty tail told more than the name and the screen");
        lines.expect("name", "name: none: the command tail is empty", "the empty tail");
        lines.expect("screen", "screen: as it was: the viewer did not set mode 13h", "the untouched screen");
        return;
    }
    const std::vector<const char*> words = input.argv();
    const std::string name = command_line_name(static_cast<int>(words.size()), words.data());
    const std::string quoted = "\"" + escaped(name) + "\"";
    if (!expected.name_fits) {
        check(all.size() == 2, "a name that does not fit told more than the name and the screen");
        const bool carriage_return = holds(name, "\r");
        lines.expect("name", "name: " + quoted + (carriage_return ? ": holds a carriage return" : ": longer than 80 bytes"),
                     "a name that does not fit");
        lines.expect("screen", "screen: black: ", "the screen of a run that opened nothing");
        return;
    }
    lines.expect("name", "name: \"" + escaped(expected.name) + "\"", "the name");
    if (!input.name_opens_the_file) {
        lines.expect("open", "open: for reading and writing: failed: ", "the failed open");
        check(all.size() == 3, "a failed open told more than the name, the open and the screen");
        return;
    }
    lines.expect("open", "open: opened for reading and writing", "the open");
    const size_t size = input.file.size();
    // Where the run read none of the file, its first bytes as the program reads them after the
    // run, the file cut by then.
    const std::vector<uint8_t> start(input.file.begin(),
                                     input.file.begin() + static_cast<long>(std::min({size, input.shrink_to, file_start_size})));
    if (size > buffer_bytes) {
        lines.expect("size", "size: " + std::to_string(size) + " bytes: larger than the 64000 bytes", "a file too large");
        check_kind_line(lines, start);
        lines.expect("close", "close: not called: the load failed", "the close that was not called");
        check(!lines.has("read") && !lines.has("BMHD") && !lines.has("cycle"), "a read, a search or a cycle of a file too large");
        lines.expect("screen", "screen: black: ", "the screen of a file too large");
        return;
    }
    check(lines.of("size") == "size: " + std::to_string(size) + " bytes", "the size");
    check(lines.has("read") == (size > 0), "a read, told or not");
    // The bytes that the read delivered, of a file cut once its size was taken.
    const size_t delivered = std::min(input.shrink_to, size);
    if (size > 0)
        check(lines.of("read") == "read: " + std::to_string(size) + " bytes asked, " + std::to_string(delivered) +
                                      " delivered" + (delivered < size ? ": the file ended first" : ""),
              "the read");
    const std::vector<uint8_t> read(input.file.begin(), input.file.begin() + static_cast<long>(delivered));
    check_kind_line(lines, read.empty() ? start : read);
    if (delivered < size) {
        lines.expect("close", "close: not called: the load failed", "the close after a short read");
        check(!lines.has("BMHD") && !lines.has("cycle"), "a search or a cycle after a short read");
        lines.expect("screen", "screen: black: ", "the screen after a short read");
        return;
    }
    check(lines.of("close") == "close: closed", "the close");
    check_form_line(lines, input.file);
    check_cycle_lines(all, input.file);

    std::vector<uint8_t> loaded(buffer_bytes);
    std::copy(input.file.begin(), input.file.end(), loaded.begin());
    check_picture_lines(lines, input.file, loaded, expected);
    check_header_lines(lines, input.file, loaded, expected.pixels.size());

    const std::string screen = lines.of("screen");
    const size_t pixels = expected.pixels.size();
    const bool scrambled = check_scrambling_lines(lines, pixels);
    if (!expected.palette_set)
        check(screen == "screen: black: the cleared mode 13h frame in the default palette", "the screen without a palette");
    else if (pixels == 0)
        check(screen == "screen: the cleared frame: every pixel is register 0, which the colour map set to (" +
                            std::to_string(expected.palette[0]) + ", " + std::to_string(expected.palette[1]) + ", " +
                            std::to_string(expected.palette[2]) + ") of 63",
              "the cleared frame in the colour map's first colour");
    else if (pixels < frame_bytes)
        check(screen == (scrambled ? "screen: the first " + std::to_string(pixels) +
                                         " of the file's bytes as pixels, not its picture, register 0 below"
                                   : "screen: the picture's first " + std::to_string(pixels) + " pixels, register 0 below"),
              "the screen of a part of the picture");
    else
        check(screen == (scrambled ? "screen: the file's bytes as pixels, not its picture" : "screen: the picture"),
              "the screen of a whole frame");
}

// The recorder's service calls, the file cut to shrink_to once its size is taken, as the
// viewer's fuzzer cuts it, so that the read delivers less than it asks.
class cutting_recorder final : public service_observer {
public:
    cutting_recorder(run_recorder& to, size_t size) : recorder(to), shrink_to(static_cast<off_t>(size)) {}

    void opened(const char* name, uint8_t mode, bool ok, int error) override { recorder.opened(name, mode, ok, error); }
    void moved(uint16_t handle, uint8_t origin, bool ok, int error, uint32_t position) override
    {
        recorder.moved(handle, origin, ok, error, position);
        if (origin == seek_from_end) check(ftruncate(run_file().fd, shrink_to) == 0, "cutting the file");
    }
    void read(uint16_t handle, const uint8_t* destination, uint16_t count, bool ok, int error,
              uint16_t delivered) override
    {
        recorder.read(handle, destination, count, ok, error, delivered);
    }
    void closed(uint16_t handle, bool ok, int error) override { recorder.closed(handle, ok, error); }
    void mode_set(uint8_t mode) override { recorder.mode_set(mode); }
    void dac_set(uint8_t first, uint16_t count, const uint8_t* table) override { recorder.dac_set(first, count, table); }
    void frame_written(uint16_t offset, uint16_t count) override { recorder.frame_written(offset, count); }

private:
    run_recorder& recorder;
    off_t shrink_to;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run_input input;
    if (!read_run_input(data, size, input)) return -1;
    const std::vector<const char*> words = input.argv();
    const std::string name = command_line_name(static_cast<int>(words.size()), words.data());
    const run_outcome expected = expected_run(model_inputs(input));

    memory_vga = vga_state();
    run_record record;
    run_recorder recorder(record);
    cutting_recorder cutting(recorder, input.shrink_to);
    watch_runs(&recorder);
    service_watcher = &cutting;
    run_viewer(static_cast<int>(words.size()), words.data());
    watch_runs(nullptr);
    // As vgaview-explain does, the first bytes of a file that the run read none of.
    if (wants_file_start(record)) {
        record.file_start = file_now(run_file());
        record.file_start.resize(std::min(record.file_start.size(), file_start_size));
    }

    check_lines(explanation(record, name, memory_vga), input, expected);
    return 0;
}
