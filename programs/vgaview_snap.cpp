// vgaview-snap PNG [WORD...]: runs the viewer as "vgaview WORD..." would and writes the
// screen that it leaves as PNG. A screen left in text mode (no words) writes nothing.
#include <stdio.h>

#include <string>

#include "platform/hosted/hosted.hpp"
#include "programs/png_screen.hpp"

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: vgaview-snap PNG [WORD...]\n");
        return 2;
    }
    const int code = run_viewer(argc - 2, argv + 2);
    if (hosted_vga.mode != mode_13h) return code;

    std::string error;
    if (!write_png_screen(hosted_vga, argv[1], error)) {
        fprintf(stderr, "vgaview-snap: cannot write %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return code;
}
