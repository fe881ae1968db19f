// The check of a file before it is written: the viewer itself, run on it, must show the
// picture that was meant.
#pragma once

#include <string>
#include <vector>

#include "make/images.hpp"

// Runs the viewer on the file called name and compares the screen that it leaves with pixels
// (frame_size register numbers) and dac. Empty when they are the same; otherwise the first
// difference, in words.
std::string difference_on_viewer(const std::string& name, const std::vector<uint8_t>& pixels, const dac_table& dac);
