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

// The same for the file called name in folder (an open descriptor of it), found there by the
// viewer as in its current directory, so that the name that the viewer is given stays short
// however long the folder's own path is. The process's working folder is left as it is.
std::string difference_in_folder(int folder, const std::string& name, const std::vector<uint8_t>& pixels,
                                 const dac_table& dac);
