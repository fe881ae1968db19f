// The screens' scaling read independently: a picture scaled as the windows, the sixels and the
// thumbnailer are meant to scale it, by ImageMagick and netpbm. Larger than the frame, each
// pixel repeated the whole number of times at or above the scale with ImageMagick's point
// filter, then resampled bilinearly down to the size (its -distort with the point filter,
// which samples each pixel's middle); smaller, netpbm's pixel mixing, on the samples as they
// are (pamscale -linear).
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_runs.hpp"

// The picture file (any that ImageMagick reads) of 320 x 200 pixels scaled to width x height,
// as red, green and blue bytes; empty where it is larger on one axis and smaller on the other,
// or where a program failed.
inline bytes sharp_reference(const std::string& picture, int width, int height)
{
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "!";
    std::vector<std::string> command;
    if (width >= 320 && height >= 200) {
        const int across = (width + 319) / 320, down = (height + 199) / 200;
        command = {"/usr/bin/convert", picture, "-filter", "point", "-resize",
                   std::to_string(across * 100) + "%x" + std::to_string(down * 100) + "%", "-interpolate", "bilinear",
                   "-distort", "Resize", geometry, "-depth", "8", "rgb:-"};
    } else if (width <= 320 && height <= 200) {
        command = {"/bin/sh", "-c",
                   "/usr/bin/convert \"$0\" ppm:- | /usr/bin/pamscale -linear -width \"$1\" -height \"$2\" | "
                   "/usr/bin/convert ppm:- -depth 8 rgb:-",
                   picture, std::to_string(width), std::to_string(height)};
    } else {
        return {};
    }
    const program_output done = run(command, {}, std::chrono::seconds(60));
    if (done.code != 0 || done.out.size() != size_t(width) * size_t(height) * 3) return {};
    return bytes(done.out.begin(), done.out.end());
}
