#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A line for each colour cycle of the file's bytes (cycles/), which the viewer ignores: its
// colours, its rate in steps a second, its direction and whether it is active; and where it
// lies outside the colour map or has no rate, that too.
void explain_cycles(const std::vector<uint8_t>& file, std::vector<std::string>& lines);
