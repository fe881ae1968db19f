#include "driver/shut_down.hpp"
#include "driver/storage.hpp"
#include "loader/load_file.hpp"
#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/dos.hpp"
#include "platform/program.hpp"
#include "video/video.hpp"

namespace {

// Copies the name from the command tail into name_buffer: every byte from the tail's second
// character up to the carriage return, unchanged. The first character, the blank that MS-DOS
// puts after the program's name, is skipped unexamined. False for a name that does not fit,
// which is not cut: a shortened name could open another file.
bool take_name()
{
    constexpr uint8_t first = command_tail_offset + 1;
    for (uint8_t length = 0;; ++length) {
        const char c = static_cast<char>(dos_prefix_byte(static_cast<uint8_t>(first + length)));
        if (c == carriage_return) {
            name_buffer[length] = 0;
            return true;
        }
        if (length == name_capacity) return false;
        name_buffer[length] = c;
    }
}

} // namespace

void viewer_main()
{
    // No argument at all: leave the display as it is.
    if (dos_prefix_byte(command_tail_length_offset) == 0) shut_down();

    const bool name_taken = take_name();
    bios_set_video_mode(mode_13h);
    if (name_taken && load_file(name_buffer, picture_buffer, picture_buffer_size)) show_picture();
    shut_down();
}
