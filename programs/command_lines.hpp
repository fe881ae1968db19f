// The tables of options of vgaview-snap, vgaview-explain and vgaview-thumbnail, which take
// only --help and --version before their words (vgaview-make's: make_command_line.hpp).
#pragma once

#include "common/options.hpp"

extern const tool_options snap_command_line;
extern const tool_options explain_command_line;
extern const tool_options thumbnail_command_line;
