#include "screens/window_parts.hpp"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "common/escaped.hpp"

std::string window_title(const std::string& name, bool ascii_only)
{
    static constexpr char suffix[] = " - vgaview", ellipsis[] = "...";
    if (name.empty()) return "vgaview";
    const std::string whole = escaped(name, ascii_only);
    if (whole.size() <= title_bytes - (sizeof suffix - 1)) return whole + suffix;
    // A long name is cut before one of its characters, never inside it or inside its escape:
    // the name escaped is its characters escaped one by one, a character being a byte that
    // does not continue a UTF-8 sequence with the bytes that do after it.
    const size_t room = title_bytes - (sizeof suffix - 1) - (sizeof ellipsis - 1);
    const std::string_view text = name;
    std::string title;
    for (size_t at = 0, next; at < text.size(); at = next) {
        next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string character = escaped(text.substr(at, next - at), ascii_only);
        if (title.size() + character.size() > room) break;
        title += character;
    }
    return title + ellipsis + suffix;
}

window_area letterboxed(int width, int height)
{
    window_area shown = {0, 0, width, height};
    if (width * shown_height > height * shown_width)
        shown.width = height * shown_width / shown_height;
    else
        shown.height = width * shown_height / shown_width;
    shown.x = (width - shown.width) / 2;
    shown.y = (height - shown.height) / 2;
    return shown;
}

uint64_t milliseconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void window_ended(const std::string& line)
{
    fprintf(stderr, "vgaview: %s\n", line.c_str());
    _exit(1);
}
