// What the pollers (window-poll, wayland-poll) look for on a screen: every colour of the
// picture, each on at least as many pixels as in the picture, so that a picture drawn in part,
// or a window still black, does not count; nor does a scaled one with a blended colour.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>

// The colours of the binary PPM at path as 0xRRGGBB, each with its number of pixels; none
// where the file is not one.
std::map<uint32_t, size_t> colours_of(const char* path);

// The colours of the picture that a poller's words "PICTURE.ppm COMMAND..." name; where the
// words are too few or the file is not a binary PPM, a line on standard error that begins with
// the poller's name, and the end of the program with exit code 2.
std::map<uint32_t, size_t> picture_of_words(const char* poller, int argc, char** argv);

// Whether a screen of width x height pixels, each 32 bits with the colour in the low 24 as
// 0xRRGGBB, rows stride bytes apart, shows the picture.
bool shows(const std::map<uint32_t, size_t>& picture, const void* pixels, int width, int height, size_t stride);
