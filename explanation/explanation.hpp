#pragma once

#include <string>
#include <vector>

#include "explanation/run_record.hpp"
#include "vga/vga.hpp"

// The run in plain lines, each "what: how it went", in the order the viewer went: the name,
// the load, the chunks, the count, the pixels, and what the screen shows at the end.
// tail_name is the name as the words given form it; vga is the VGA as the run left it.
std::vector<std::string> explanation(const run_record& run, const std::string& tail_name,
                                     const vga_state& vga);
