#include "make/checking.hpp"

#include <fcntl.h>

#include "platform/hosted/hosted.hpp"
#include "vga/vga.hpp"

std::string difference_on_viewer(const std::string& name, const std::vector<uint8_t>& pixels, const dac_table& dac)
{
    const char* const words[] = {name.c_str()};
    run_viewer(1, words);
    if (memory_vga.mode != mode_13h) return "the viewer left the screen in mode " + std::to_string(memory_vga.mode);
    for (size_t i = 0; i < dac_table_size; ++i) {
        if (memory_vga.dac[i] != dac[i])
            return "the viewer set DAC register " + std::to_string(i / 3) + " to " +
                   std::to_string(memory_vga.dac[i]) + " in component " + std::to_string(i % 3) + ", not " +
                   std::to_string(dac[i]);
    }
    for (size_t i = 0; i < frame_size; ++i) {
        if (memory_vga.frame[i] != pixels[i])
            return "the viewer showed " + std::to_string(memory_vga.frame[i]) + " at pixel " +
                   std::to_string(i % frame_width) + ", " + std::to_string(i / frame_width) + ", not " +
                   std::to_string(pixels[i]);
    }
    return {};
}

std::string difference_in_folder(int folder, const std::string& name, const std::vector<uint8_t>& pixels,
                                 const dac_table& dac)
{
    // The name is found in the folder by its descriptor: the process's working folder, which
    // other threads' names rely on, stays as it is.
    set_current_folder(folder);
    const std::string difference = difference_on_viewer(name, pixels, dac);
    set_current_folder(AT_FDCWD);
    return difference;
}
