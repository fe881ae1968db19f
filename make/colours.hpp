// The colours of the screen: the picture's own palette in its order where the DAC shows its
// colours apart, the picture's own colours where it has few enough, or colours chosen for it
// by libimagequant; or a palette given, to which the pixels are mapped.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "make/fitting.hpp"
#include "make/images.hpp"
#include "make/options.hpp"

// libimagequant's settings. The DAC keeps 6 of each component's 8 bits, so colours are chosen
// with the two low bits posterized away; libimagequant then gives each component as the DAC
// shows it, the top bits repeated in the low ones, which its posterizing leaves as they are.
inline constexpr int dropped_bits = 2;
// Speed 1 (slowest) to 10. 3 is pngquant's own default: on one thread it guides the dithering
// by the picture's edges and noise (libimagequant's dither map, which it drops from 6 on, where
// photographs came up to 3.2 dB further off), and against 5 it brought the closest pictures of
// the bench's folders nearer pngquant's held to the same 6 bits, for 6 % more time.
inline constexpr int quantising_speed = 3;

// Which registers keep a colour given them, and which the picture's pixels may take.
struct register_plan {
    dac_table dac{};                // the colours of the fixed registers
    std::array<bool, 256> fixed{};  // kept as dac has them: a given palette's, reserved, transparent
    std::array<bool, 256> usable{}; // the pixels may take them: all but the reserved and transparent
    int transparent = -1;           // the register of the transparent pixels, or -1: over black
    bool given = false;             // a palette given: its colours are the picture's, not reserved
};

// The DAC colour of a pixel (red, green, blue), as one number: the top 6 bits of each
// component, as the viewer makes them of a colour map. Every usual way of storing a 6-bit
// value in 8 bits (v << 2, v << 2 | v >> 4, v x 255 / 63 rounded) gives back v so.
uint32_t dac_colour_of(const uint8_t* pixel);

// The registers that the picture's colours are chosen for: usable, and not fixed.
std::vector<uint8_t> free_registers(const register_plan& plan);

// The plan of the options: a palette given (--palette) fixes every register, its pixels taking
// only the palette's own entries, or with
// --reserve the reserved ones; a folder's one palette fixes every register, the reserved
// ones still left to the game.
register_plan plan_registers(const make_options& options);

// The screen in the picture's own palette, index for index, unused entries too: where it has
// a palette and was sampled rather than filtered, its colours used are opaque (or transparent)
// and the DAC shows them apart, and the plan fixes no register but its transparent one, which
// the picture's transparent pixels hold. Nothing otherwise.
std::optional<indexed_screen> kept_order(const fitted_picture& fitted, const register_plan& plan);

// The screen's colours, where it has no more than the plan's free registers (usable and not
// fixed), each pixel given the DAC colour of its own (the top 6 bits of each component, as the
// viewer makes them of a colour map), without dithering; colours that the DAC shows alike
// become one register, and their number is in merged. Nothing for a screen of more colours.
// colours counts the screen's colours (but the transparent ones), up to 65536.
std::optional<indexed_screen> exact_colours(const fitted_picture& fitted, const register_plan& plan, int& merged,
                                            int& colours);

// The screen in colours chosen in the DAC's 6 bits for its free registers, dithered or not, or
// where the plan has none free, mapped to its fixed usable registers. Pixels whose nearest DAC
// colour a register holds take that register; undithered, each pixel takes the register whose
// colour as the DAC shows it is nearest its own. False, with why, when libimagequant fails.
bool quantise(const fitted_picture& fitted, const register_plan& plan, bool dither, indexed_screen& result,
              std::string& error);

// A version of the screen in result's colours without dithering, added to its versions: the
// rows that the dithered one packs too large can be taken from it.
void add_undithered(const fitted_picture& fitted, const register_plan& plan, indexed_screen& result);
