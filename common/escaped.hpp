#pragma once

#include <string>
#include <string_view>

// text as printable characters that cannot pass for anything else: control characters
// (C0, DEL and C1), double quotes, backslashes and bytes that are not UTF-8 become C escapes
// ("\r", "\n", "\"", "\\", "\x1b"), and format characters that reorder or hide text (the
// bidirectional controls, zero-width spaces, the byte-order mark) become "\u202e"; the rest of
// UTF-8 stays as it is. With ascii_only, every byte above 127 is escaped as well.
std::string escaped(std::string_view text, bool ascii_only = false);
