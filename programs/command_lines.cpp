#include "programs/command_lines.hpp"

const tool_options snap_command_line = {
    "vgaview-snap",
    "vgaview-snap [--] PNG [WORD...]\n"
    "vgaview-snap --cycles PNG [--] [WORD...]\n"
    "vgaview-snap --help | --version",
    "Runs the VGA viewer on the picture file named by the WORDs, joined by blanks as MS-DOS\n"
    "passes them, and writes the screen that it leaves to PNG as an 8-bit palette PNG.\n"
    "With --cycles, the PNG is animated: one whole turn of the file's slowest colour cycle,\n"
    "each cycle stepping at its own rate.\n"
    "An existing PNG is replaced only when it is empty or a screen that vgaview-snap wrote\n"
    "(320 x 200, 8-bit palette), never when it is the picture itself.\n",
    {
        {"cycles", 0, option_value::file, "PNG", "write PNG animated with the file's colour cycles", {}, "png"},
        help_option,
        version_option,
    },
};

const tool_options explain_command_line = {
    "vgaview-explain",
    "vgaview-explain [--] [WORD...]\n"
    "vgaview-explain --help | --version",
    "Runs the VGA viewer on the picture file named by the WORDs, joined by blanks as MS-DOS\n"
    "passes them, shows nothing, and tells in plain lines what the run did and why the screen\n"
    "looks as it does.\n",
    {help_option, version_option},
};

const tool_options thumbnail_command_line = {
    "vgaview-thumbnail",
    "vgaview-thumbnail [--] SIZE FILE PNG\n"
    "vgaview-thumbnail --help | --version",
    "Runs the VGA viewer on FILE and writes the screen that it leaves to PNG, SIZE pixels\n"
    "wide (1 to 4096) and three quarters of that high, as a VGA monitor shows it. Where the\n"
    "viewer shows no picture of FILE, nothing is written and the exit code is 1. PNG is a new\n"
    "file or a PNG, never FILE itself.\n",
    {help_option, version_option},
};
