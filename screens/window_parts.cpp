#include "screens/window_parts.hpp"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "common/escaped.hpp"

std::string window_title(const std::string& name, bool ascii_only)
{
    static constexpr char suffix[] = " - vgaview";
    if (name.empty()) return "vgaview";
    std::string title = escaped(name, ascii_only);
    const size_t room = title_bytes - (sizeof suffix - 1);
    if (title.size() > room) {
        // The escaped name is UTF-8: the cut goes back to the first byte of a character.
        static constexpr char ellipsis[] = "...";
        size_t cut = room - (sizeof ellipsis - 1);
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.resize(cut);
        title += ellipsis;
    }
    return title + suffix;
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
