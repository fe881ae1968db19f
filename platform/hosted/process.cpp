// The viewer's run as MS-DOS gives it: a program segment prefix holding the command tail, and
// a termination that ends the run with its return code.
#include <setjmp.h>
#include <string.h>

#include "driver/driver.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"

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
    uint16_t length = 0;
    const auto put = [&length](char c) {
        if (length < tail_capacity) prefix[command_tail_offset + length++] = static_cast<uint8_t>(c);
    };
    for (int w = 0; w < word_count; ++w) {
        put(' ');
        for (const char* c = words[w]; *c; ++c) put(*c);
    }
    prefix[command_tail_length_offset] = static_cast<uint8_t>(length);
    prefix[command_tail_offset + length] = carriage_return;
}

} // namespace

hosted_observer* hosted_watcher;

uint8_t dos_prefix_byte(uint8_t offset)
{
    return prefix[offset];
}

void dos_terminate(uint8_t code)
{
    return_code = code;
    if (hosted_watcher) hosted_watcher->terminated(code);
    close_files_left_open();
    longjmp(termination, 1);
}

int run_viewer(int word_count, const char* const* words)
{
    // MS-DOS hands a program its storage as the start-up leaves it: cleared.
    memset(name_buffer, 0, sizeof name_buffer);
    memset(picture_buffer, 0, sizeof picture_buffer);
    form_command_tail(word_count, words);
    if (setjmp(termination) == 0) viewer_main();
    return return_code;
}
