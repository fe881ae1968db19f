#include "make/dos_names.hpp"

#include <stdint.h>

#include <algorithm>

namespace {

constexpr size_t name_length = 8, extension_length = 3;
constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
// The names of MS-DOS's devices, which open the device whatever extension follows them: its
// own, and those of the drivers that CONFIG.SYS commonly loads (EMM386 and HIMEM, SMARTDRV,
// and MSCDEX's first CD-ROM drive, which DOSBox has too).
constexpr std::string_view devices[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",    "COM4",     "COM5",     "COM6",     "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",    "LPT6",     "LPT7",     "LPT8",     "LPT9",
    "CLOCK$", "CONFIG$", "EMMXXXX0", "XMSXXXX0", "SMARTAAR", "MSCD001"};

// The letters of Latin-1 and Latin Extended-A (U+00C0 to U+017F) in ASCII, in upper case: a
// letter each, "_" where the character is none (the signs of multiplication and division), and
// "*" where it takes two, which two_letters gives.
constexpr std::string_view latin_letters = "AAAAAA*CEEEEIIII" "DNOOOOO_OUUUUY**" // U+00C0
                                           "AAAAAA*CEEEEIIII" "DNOOOOO_OUUUUY*Y" // U+00E0
                                           "AAAAAACCCCCCCCDD" "DDEEEEEEEEEEGGGG" // U+0100
                                           "GGGGHHHHIIIIIIII" "II**JJKKKLLLLLLL" // U+0120
                                           "LLLNNNNNNNNNOOOO" "OO**RRRRRRSSSSSS" // U+0140
                                           "SSTTTTTTUUUUUUUU" "UUUUWWYYYZZZZZZS"; // U+0160
constexpr char32_t first_latin_letter = 0xC0;

std::string_view two_letters(char32_t c)
{
    switch (c) {
    case 0xC6: case 0xE6: return "AE";
    case 0xDE: case 0xFE: return "TH";
    case 0xDF: case 0x1E9E: return "SS";
    case 0x132: case 0x133: return "IJ";
    default: return "OE"; // U+0152, U+0153
    }
}

// Combining marks follow the letter that they mark (as in names written decomposed): they go.
bool is_combining_mark(char32_t c)
{
    return c >= 0x300 && c <= 0x36F;
}

bool is_device(std::string_view stem)
{
    return std::find(std::begin(devices), std::end(devices), dos_upper_case(stem)) != std::end(devices);
}

bool is_dos_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
}

bool all_dos_characters(std::string_view part)
{
    return std::all_of(part.begin(), part.end(), is_dos_character);
}

// The character of UTF-8 at the start of text, and its length in bytes; length 0 where the
// bytes there are no character of UTF-8.
char32_t next_character(std::string_view text, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                               : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > text.size()) {
        length = 0;
        return 0;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

// A character of a name as characters of a DOS name: itself in upper case, its letter in
// ASCII, nothing for a combining mark, or "_".
std::string in_dos_characters(char32_t c)
{
    if (c < 0x80) return is_dos_character(char(c)) ? dos_upper_case(std::string(1, char(c))) : "_";
    if (is_combining_mark(c)) return "";
    if (c == 0x1E9E) return std::string(two_letters(c));
    if (c >= first_latin_letter && c < first_latin_letter + latin_letters.size()) {
        const char letter = latin_letters[c - first_latin_letter];
        return letter == '*' ? std::string(two_letters(c)) : std::string(1, letter);
    }
    return "_";
}

} // namespace

std::string dos_upper_case(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool is_dos_name(std::string_view name)
{
    const size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    return !stem.empty() && stem.size() <= name_length && extension.size() <= extension_length &&
           all_dos_characters(stem) && all_dos_characters(extension) && !is_device(stem);
}

std::string dos_name_for(std::string_view picture, const std::function<bool(const std::string&)>& usable)
{
    std::string_view own = picture.substr(picture.rfind('/') + 1);
    if (picture == "-") own = "STDIN";
    if (const size_t dot = own.rfind('.'); dot != std::string_view::npos && dot > 0) own = own.substr(0, dot);
    std::string stem;
    for (size_t at = 0; at < own.size() && stem.size() < name_length;) {
        size_t length = 0;
        const char32_t c = next_character(own.substr(at), length);
        // A byte that begins no character of UTF-8 is one character of its own.
        stem += length == 0 ? "_" : in_dos_characters(c);
        at += std::max<size_t>(length, 1);
    }
    stem.resize(std::min(stem.size(), name_length));
    if (stem.empty()) stem = "PICTURE";
    // A device's name is never one of a file: it takes a number as a name not usable does.
    std::string numbered = stem;
    for (int n = 1; is_device(numbered) || !usable(numbered + ".LBM"); ++n) {
        const std::string tail = "~" + std::to_string(n);
        if (tail.size() > name_length) return "";
        numbered = stem.substr(0, std::min(stem.size(), name_length - tail.size())) + tail;
    }
    return numbered + ".LBM";
}
