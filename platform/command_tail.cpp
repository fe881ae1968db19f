#include "platform/command_tail.hpp"

#include <string.h>

#include <algorithm>

#include "platform/dos.hpp"

namespace {

// The tail holds at most 126 characters and its carriage return, as on MS-DOS.
constexpr size_t tail_capacity = program_prefix_size - command_tail_offset - 1;

} // namespace

void form_command_tail(uint8_t (&prefix)[program_prefix_size], std::optional<std::string_view> name)
{
    memset(prefix, 0, sizeof prefix);
    uint8_t* const tail = prefix + command_tail_offset;
    size_t length = 0;
    if (name && name->find(carriage_return) != std::string_view::npos) {
        // Cut at its carriage return, the name would open another file: the tail is made full
        // of blanks instead, a name longer than any that fits.
        length = tail_capacity;
        memset(tail, ' ', length);
    } else if (name) {
        length = 1 + std::min(name->size(), tail_capacity - 1);
        tail[0] = ' ';
        memcpy(tail + 1, name->data(), length - 1);
    }
    prefix[command_tail_length_offset] = static_cast<uint8_t>(length);
    tail[length] = carriage_return;
}
