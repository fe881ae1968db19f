#include "screens/window_parts.hpp"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "common/dac_colour.hpp"
#include "common/escaped.hpp"

std::string window_title(const std::string& name, bool ascii_only)
{
    return name.empty() ? "vgaview" : escaped(name, ascii_only) + " - vgaview";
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

void dac_colours(const vga_state& vga, uint32_t (&colours)[dac_registers])
{
    for (uint16_t i = 0; i < dac_registers; ++i) {
        const uint8_t* dac = vga.dac + i * 3;
        colours[i] = uint32_t{dac_component_8bit(dac[0])} << 16 | uint32_t{dac_component_8bit(dac[1])} << 8 |
                     dac_component_8bit(dac[2]);
    }
}

uint64_t milliseconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void display_went_away(const char* reason)
{
    fprintf(stderr, "vgaview: the display went away%s%s\n", reason ? ": " : "", reason ? reason : "");
    _exit(1);
}
