// libFuzzer entry: escaped() on any bytes, as every name that a program prints passes through
// it. Byte 0 chooses ascii_only (its low bit); the rest is the text. What comes out must read
// back, by the escapes' own rules, as exactly the text that went in; be valid UTF-8 (ASCII
// alone with ascii_only) without a control character, a bare double quote, or a character
// that reorders or hides text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "common/escaped.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text, const std::string& out)
{
    fprintf(stderr, "escaped fuzz: %s\n  in:  ", what);
    for (const char c : text) fprintf(stderr, "%02x", static_cast<uint8_t>(c));
    fprintf(stderr, "\n  out: %s\n", out.c_str());
    abort();
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The UTF-8 bytes of code, which is at most U+10FFFF.
std::string utf8(uint32_t code)
{
    std::string bytes;
    if (code < 0x80) bytes += static_cast<char>(code);
    else if (code < 0x800) bytes += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    else if (code < 0x10000)
        bytes += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                  static_cast<char>(0x80 | (code & 0x3F))};
    else
        bytes += {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                  static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    return bytes;
}

// The text that out reads back as: C's escapes \a \b \t \n \v \f \r \" \\, \xHH for a byte and
// \uHHHH for a character; false where out holds anything else after a backslash, or a bare
// double quote.
bool read_back(const std::string& out, std::string& text)
{
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"') return false;
        if (out[i] != '\\') {
            text += out[i];
            continue;
        }
        if (++i == out.size()) return false;
        const std::string_view simple = "a\ab\bt\tn\nv\vf\fr\r\"\"\\\\";
        const size_t at = simple.find(out[i]);
        if (at != std::string_view::npos && at % 2 == 0) {
            text += simple[at + 1];
            continue;
        }
        const size_t digits = out[i] == 'x' ? 2 : out[i] == 'u' ? 4 : 0;
        if (digits == 0 || out.size() - i - 1 < digits) return false;
        uint32_t value = 0;
        for (size_t d = 1; d <= digits; ++d) {
            const int v = hex_value(out[i + d]);
            if (v < 0) return false;
            value = value << 4 | static_cast<uint32_t>(v);
        }
        text += digits == 2 ? std::string(1, static_cast<char>(value)) : utf8(value);
        i += digits;
    }
    return true;
}

// The code points of out, or false where it is not valid UTF-8 (overlong forms, surrogates and
// anything above U+10FFFF are not).
bool decode(const std::string& out, std::u32string& codes)
{
    for (size_t i = 0; i < out.size();) {
        const uint8_t lead = static_cast<uint8_t>(out[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > out.size()) return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(out[i + k]);
            if (next >> 6 != 2) return false;
            code = code << 6 | (next & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        codes += static_cast<char32_t>(code);
        i += length;
    }
    return true;
}

// Characters that no printed name may hold as they are: the C0 and C1 controls and DEL, which
// terminals act on, and the format characters that reorder text (the bidirectional marks,
// embeddings, overrides and isolates) or hide in it (zero-width characters, the byte-order mark).
bool unsafe(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200B || c == 0x200C || c == 0x200D ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return -1;
    const bool ascii_only = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string out = escaped(text, ascii_only);

    std::string back;
    if (!read_back(out, back)) fail("an escape that does not read back, or a bare double quote", text, out);
    if (back != text) fail("the escapes read back as other text", text, out);
    std::u32string codes;
    if (!decode(out, codes)) fail("not valid UTF-8", text, out);
    for (const char32_t c : codes) {
        if (unsafe(c)) fail("a control or format character as it is", text, out);
        if (ascii_only && c >= 0x80) fail("a character beyond ASCII with ascii_only", text, out);
    }
    return 0;
}
