// The whole way from a picture file's bytes to the file that the viewer shows: read, fitted,
// coloured, and packed within the viewer's buffer.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "make/input.hpp"
#include "make/options.hpp"
#include "make/images.hpp"
#include "make/size.hpp"

struct conversion {
    // Empty when the file was made; otherwise the step that failed ("cannot read", "cannot
    // convert", "did not make") and why.
    std::string failed_step, error;
    bool own_fault = false; // the failure is a fault of vgaview-make, not of the picture
    sized_frame screen;     // the register numbers as written, and what was given up for them
    int merged_colours = 0; // of a picture's own colours, those that the DAC shows as another
    std::vector<std::string> notes; // what else is told of the picture, a line each
    dac_table dac{};
    std::vector<uint8_t> file;
};

// The file for the picture in picture_file, marked as made from source (the picture's path as
// seen from the file's folder, or "-"). name, where it is known, is the picture file's name,
// whose extension says its kind where the bytes do not.
conversion convert_picture(std::span<const uint8_t> picture_file, const make_options& options, const std::string& source,
                           std::string_view name = {});
// The opened picture read whole and converted; a failure to read is the picture's.
conversion read_and_convert(input_file& input, const make_options& options, const std::string& source);
