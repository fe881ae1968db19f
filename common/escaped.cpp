#include "common/escaped.hpp"

#include <stdint.h>
#include <stdio.h>

namespace {

std::string hex_escape(uint8_t byte)
{
    char text[5];
    snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string code_point_escape(uint32_t code)
{
    char text[7];
    snprintf(text, sizeof text, "\\u%04x", code);
    return text;
}

// The code point of a valid UTF-8 sequence of length bytes.
uint32_t code_point(std::string_view sequence, size_t length)
{
    const uint8_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = static_cast<uint8_t>(sequence[0]) & lead_bits[length];
    for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<uint8_t>(sequence[i]) & 0x3Fu);
    return code;
}

// Format characters that are valid UTF-8 but reorder the text around them (bidirectional
// embeddings, overrides and isolates, the marks), hide in it (zero-width spaces and joiners,
// invisible operators, the byte-order mark, soft hyphens) or break its line: a name holding
// them would show as something else.
bool reorders_or_hides(uint32_t code)
{
    const struct {
        uint32_t first, last;
    } ranges[] = {{0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
                  {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}};
    for (const auto& range : ranges)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

// The length of the UTF-8 sequence at the start of rest, or 0 when it is not one: a lead
// byte, its continuation bytes, no overlong form, no surrogate, nothing above U+10FFFF.
size_t utf8_length(std::string_view rest)
{
    const auto byte = [&rest](size_t i) { return static_cast<uint8_t>(rest[i]); };
    const uint8_t lead = byte(0);
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
    else return 0;
    if (rest.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    // C1 controls are valid UTF-8, but some terminals act on them.
    if (code <= 0x9F) return 0;
    return length;
}

} // namespace

std::string escaped(std::string_view text, bool ascii_only)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            const size_t length = ascii_only ? 0 : utf8_length(text.substr(i));
            if (length == 0) {
                out += hex_escape(c);
                ++i;
            } else if (const uint32_t code = code_point(text.substr(i), length); reorders_or_hides(code)) {
                out += code_point_escape(code);
                i += length;
            } else {
                out += text.substr(i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += hex_escape(c);
            else out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}
