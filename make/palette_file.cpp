#include "make/palette_file.hpp"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "make/input.hpp"
#include "make/reading.hpp"

namespace {

constexpr int entries = 256;

bool fail(std::string& error, std::string why)
{
    error = std::move(why);
    return false;
}

bool starts_with(const std::vector<uint8_t>& bytes, std::string_view text)
{
    return bytes.size() >= text.size() && std::string_view(reinterpret_cast<const char*>(bytes.data()), text.size()) == text;
}

// The colour lines of a text palette, "RED GREEN BLUE" and anything after it, each 0 to 255;
// lines that are empty or start with '#', and a GIMP palette's "Name:" and "Columns:" lines,
// are passed over. A line that is not a colour is named by its number in the file, whose
// first line_number lines came before these.
bool text_colours(std::istream& lines, int line_number, dac_table& palette, int& count, std::string& error)
{
    count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++line_number;
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#' || line.rfind("Name:", 0) == 0 ||
            line.rfind("Columns:", 0) == 0)
            continue;
        const std::string not_colour = "its line " + std::to_string(line_number) + " is not a colour of three values 0 to 255";
        std::istringstream words(line);
        int rgb[3];
        if (!(words >> rgb[0] >> rgb[1] >> rgb[2])) return fail(error, not_colour);
        if (count == entries) return fail(error, "it has more than 256 colours");
        for (int c = 0; c < 3; ++c) {
            if (rgb[c] < 0 || rgb[c] > 255) return fail(error, not_colour);
            palette[count * 3 + c] = uint8_t(rgb[c] >> 2);
        }
        ++count;
    }
    return count > 0 || fail(error, "it has no colours");
}

// A GIMP palette: "GIMP Palette", then "Name:" and "Columns:" lines, then the colours.
bool gimp_palette(const std::vector<uint8_t>& bytes, dac_table& palette, int& count, std::string& error)
{
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(text, line);
    return text_colours(text, 1, palette, count, error);
}

// A JASC palette: "JASC-PAL", its version "0100", the number of colours, each on a line of
// its own, then the colours. A file that holds fewer colours than its number is cut short,
// and refused rather than made up with black.
bool jasc_palette(const std::vector<uint8_t>& bytes, dac_table& palette, int& count, std::string& error)
{
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string magic, version, number;
    std::getline(text, magic);
    std::getline(text, version);
    std::getline(text, number);
    std::istringstream count_word(number);
    count = 0;
    if (!(count_word >> count) || count < 1) return fail(error, "a JASC palette without its version and number of colours");
    if (count > entries) return fail(error, "it has more than 256 colours");
    std::ostringstream first;
    std::string line;
    int lines_held = 0;
    for (; lines_held < count && std::getline(text, line); ++lines_held) first << line << '\n';
    if (lines_held < count)
        return fail(error, "it holds " + std::to_string(lines_held) + " of the " + std::to_string(count) +
                               " colours that its third line gives");
    std::istringstream lines(first.str());
    return text_colours(lines, 3, palette, count, error);
}

// An Adobe colour table (.act, as Photoshop and many pixel editors write it) of 772 bytes: 256
// colours of 8-bit red, green and blue, then the number of colours in use and the index of the
// transparent one (0xFFFF for none), 16 bits each, most significant first. The entries past
// that number are black.
bool adobe_colour_table(const std::vector<uint8_t>& bytes, dac_table& palette, int& count, std::string& error)
{
    count = bytes[768] << 8 | bytes[769];
    if (count < 1 || count > entries)
        return fail(error, "an Adobe colour table of " + std::to_string(count) + " colours, where 1 to 256 are meant");
    for (int i = 0; i < count * 3; ++i) palette[i] = uint8_t(bytes[i] >> 2);
    return true;
}

// The palette of an indexed picture (PNG, GIF, BMP, IFF, PCX) as it is read: its entries up to
// the last that is not transparent black, which is what the readers give the entries past the
// file's own.
bool picture_palette(const std::vector<uint8_t>& bytes, const std::string& name, dac_table& palette, int& count,
                     std::string& error)
{
    std::string why;
    const frame_pointer picture = read_picture(bytes, why, name);
    if (!picture)
        return fail(error, "neither a palette (GIMP, JASC, Adobe's 772 bytes or 768 raw bytes: it has " + std::to_string(bytes.size()) +
                               ") nor a picture that can be read (" + why + ")");
    if (picture->format != AV_PIX_FMT_PAL8) return fail(error, "a picture without a palette");
    // libavcodec passes over a PNG's PLTE that it refuses (of more than 256 entries, say),
    // or finds none, and leaves every entry 0: black, and transparent.
    const uint8_t* words = picture->data[1];
    if (std::all_of(words, words + entries * 4, [](uint8_t b) { return b == 0; }))
        return fail(error, "a picture whose palette is missing or damaged");
    count = 0;
    for (int r = 0; r < entries; ++r) {
        uint32_t argb;
        __builtin_memcpy(&argb, picture->data[1] + r * 4, sizeof argb);
        const uint8_t rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        for (int c = 0; c < 3; ++c) palette[r * 3 + c] = uint8_t(rgb[c] >> 2);
        if (argb != 0) count = r + 1;
    }
    return true;
}

} // namespace

bool read_palette_file(const std::string& name, dac_table& palette, int& count, std::string& error)
{
    input_file input;
    std::vector<uint8_t> bytes;
    if (!input.open(name, error) || !input.read(bytes, error)) return false;
    palette = {};
    if (starts_with(bytes, "GIMP Palette")) return gimp_palette(bytes, palette, count, error);
    if (starts_with(bytes, "JASC-PAL")) return jasc_palette(bytes, palette, count, error);
    if (bytes.size() == palette.size()) {
        const bool six_bit = std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v <= 63; });
        for (size_t i = 0; i < bytes.size(); ++i) palette[i] = six_bit ? bytes[i] : uint8_t(bytes[i] >> 2);
        count = entries;
        return true;
    }
    if (bytes.size() == palette.size() + 4) return adobe_colour_table(bytes, palette, count, error);
    return picture_palette(bytes, name, palette, count, error);
}
