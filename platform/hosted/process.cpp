// The viewer's run as MS-DOS gives it: a program segment prefix holding the command tail, and
// a termination that ends the run with its return code.
#include <setjmp.h>
#include <string.h>

#include "driver/driver.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"

namespace {

constexpr uint16_t prefix_size = 0x100;
// The tail holds at most 126 characters and its carriage return, as on MS-DOS.
constexpr uint16_t tail_capacity = prefix_size - command_tail_offset - 1;

uint8_t prefix[prefix_size];
jmp_buf termination;
int return_code;

// MS-DOS puts everything after the program's name in the tail: a blank, then the words
// joined by single blanks, then a carriage return. No words, no tail.
void form_command_tail(int word_count, const char* const* words)
{
    memset(prefix, 0, sizeof prefix);
    const std::string name = command_line_name(word_count, words);
    std::string tail = word_count > 0 ? ' ' + name : std::string();
    // Cut at its carriage return, the name would open another file: the tail is made full of
    // blanks instead, a name longer than any that fits.
    if (name.find(carriage_return) != std::string::npos) tail.assign(tail_capacity, ' ');
    if (tail.size() > tail_capacity) tail.resize(tail_capacity);
    memcpy(prefix + command_tail_offset, tail.data(), tail.size());
    prefix[command_tail_length_offset] = static_cast<uint8_t>(tail.size());
    prefix[command_tail_offset + tail.size()] = carriage_return;
}

} // namespace

service_observer* service_watcher;

std::string command_line_name(int word_count, const char* const* words)
{
    std::string name;
    for (int w = 0; w < word_count; ++w) {
        if (w > 0) name += ' ';
        name += words[w];
    }
    return name;
}

uint8_t dos_prefix_byte(uint8_t offset)
{
    return prefix[offset];
}

void dos_terminate(uint8_t code)
{
    return_code = code;
    if (service_watcher) service_watcher->terminated(code);
    close_files_left_open();
    longjmp(termination, 1);
}

int run_viewer(int word_count, const char* const* words)
{
    // MS-DOS hands a program its storage as the start-up leaves it: cleared. The process's
    // own start cleared it for the first run; clearing it again would only touch 16 pages of
    // memory that the run may not need.
    static bool storage_used = false;
    if (storage_used) {
        memset(name_buffer, 0, sizeof name_buffer);
        memset(picture_buffer, 0, sizeof picture_buffer);
    }
    storage_used = true;
    form_command_tail(word_count, words);
    if (setjmp(termination) == 0) viewer_main();
    return return_code;
}
