// The command tail that MS-DOS gives the viewer, formed from the name that its command line
// holds: the hosted platform and the web form it the same way.
#pragma once

#include <stdint.h>

#include <optional>
#include <string_view>

#include "platform/dos.hpp"

// Clears prefix, a program segment prefix, and writes into it the command tail of
// "VGAVIEW name", or of a bare "VGAVIEW" when there is no name: MS-DOS puts everything after
// the program's name in the tail, a blank then the name, cut to the tail's 126 characters and
// closed by a carriage return. A carriage return ends a command tail, so no tail holds a name
// with one inside: the tail is then made a name that does not fit, and nothing is opened.
void form_command_tail(uint8_t (&prefix)[program_prefix_size], std::optional<std::string_view> name);
