// The palette that --palette FILE names: 256 colours for every picture of the run, in order.
#pragma once

#include <string>

#include "make/images.hpp"

// FILE's colours as the DAC's 6-bit values, and in count how many entries it has: those past
// them are black. FILE may be
// an IFF picture (its CMAP), an indexed PNG, GIF or BMP (its palette), a GIMP palette (.gpl),
// a JASC palette (.pal), an Adobe colour table (.act), or 768 bytes of red, green and blue,
// 6-bit where no value is over 63 and 8-bit otherwise. 8-bit values keep their top 6 bits, as the viewer does with a CMAP.
// False, with why, when it cannot be read or is none of these.
bool read_palette_file(const std::string& name, dac_table& palette, int& count, std::string& error);
