#include "expected_run.hpp"

#include <string.h>

#include <algorithm>

#include "tests/support/byterun1_model.hpp"

namespace {

// A byte of the loaded buffer; past its end, zero.
uint8_t at(const std::vector<uint8_t>& buffer, size_t position)
{
    return position < buffer.size() ? buffer[position] : 0;
}

// The lowest position at which all four characters of tag lie in the buffer, or npos.
size_t position_of(const std::vector<uint8_t>& buffer, const char* tag)
{
    const void* found = memmem(buffer.data(), buffer.size(), tag, 4);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - buffer.data()) : std::string::npos;
}

// The 768 colour map bytes from data_start, shifted to six bits where they lie in the buffer;
// the ones past its end read as zero.
std::vector<uint8_t> convert_colour_map(std::vector<uint8_t>& buffer, size_t data_start)
{
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        if (data_start + i >= buffer.size()) break;
        buffer[data_start + i] >>= 2;
        palette[i] = buffer[data_start + i];
    }
    return palette;
}

void show(run_outcome& out)
{
    const size_t header = position_of(out.buffer, "BMHD");
    const size_t colour_map = position_of(out.buffer, "CMAP");
    if (header == std::string::npos || colour_map == std::string::npos) return;
    out.palette = convert_colour_map(out.buffer, colour_map + 8);
    out.palette_set = true;
    out.calls.push_back("dac 0 256");
    const size_t body = position_of(out.buffer, "BODY");
    if (body == std::string::npos) return;
    const size_t count = at(out.buffer, body + 6) << 8 | at(out.buffer, body + 7);
    out.pixels = byterun1_pixels(out.buffer, body + 8, count);
    if (!out.pixels.empty()) out.calls.push_back("frame 0 " + std::to_string(out.pixels.size()));
}

// The loader's calls and the bytes it leaves in the buffer; true when it succeeds.
bool load(const run_inputs& in, run_outcome& out)
{
    const std::string h = std::to_string(in.handle);
    out.calls.push_back("open " + out.name + " 02 " + (in.name_opens_the_file ? "ok" : "failed"));
    if (!in.name_opens_the_file) return false;
    out.file_left_open = true;
    out.calls.push_back("move " + h + " 2 ok " + std::to_string(in.file.size()));
    if (in.file.size() > buffer_bytes) return false;
    out.calls.push_back("move " + h + " 0 ok 0");
    if (!in.file.empty()) {
        const size_t delivered = std::min(in.readable, in.file.size());
        out.calls.push_back("read " + h + " " + std::to_string(in.file.size()) + " ok " + std::to_string(delivered));
        std::copy(in.file.begin(), in.file.begin() + static_cast<long>(delivered), out.buffer.begin());
        if (delivered != in.file.size()) return false;
    }
    out.calls.push_back("close " + h + " ok");
    out.file_left_open = false;
    return true;
}

} // namespace

run_outcome expected_run(const run_inputs& in)
{
    run_outcome out;
    out.name_read = !in.tail.empty();
    if (out.name_read) {
        // The name: everything after the tail's first character up to a carriage return. A
        // carriage return among the words has no place in a tail, which it would end: the
        // hosted platform passes such a command line as a name that does not fit.
        out.name = in.tail.substr(1, in.tail.find('\r', 1) - 1);
        out.name_fits = out.name.size() <= longest_name && in.tail.find('\r') == std::string::npos;
        out.calls.push_back("mode 13");
        out.load_succeeds = out.name_fits && load(in, out);
        if (out.load_succeeds) show(out);
    }
    out.calls.push_back("palette loading 00");
    out.calls.push_back("terminate 0");
    return out;
}
