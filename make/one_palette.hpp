// One palette for all the pictures of a folder run (--one-palette), chosen from all their
// colours together, so that every file has the same CMAP.
#pragma once

#include <span>
#include <stdint.h>
#include <string>

#include "make/options.hpp"

// Reads and fits each of options.pictures and sets options.shared_palette: their DAC colours
// themselves where together they fit in the registers that the options leave free, else
// colours chosen by libimagequant from all of them. A picture that cannot be read is passed
// over here (its own turn tells why); told, a line, says how many colours were chosen where
// they did not fit. False, with why, for standard input or a pipe, which cannot be read twice,
// or where libimagequant fails. With --palette there is nothing to choose. The hash of each
// picture read is kept in options.counted, so that its turn makes only the same bytes.
bool choose_one_palette(make_options& options, std::string& told, std::string& error);

// A picture file's bytes as one number, which another file's bytes are very unlikely to share.
size_t picture_hash(std::span<const uint8_t> picture_file);
