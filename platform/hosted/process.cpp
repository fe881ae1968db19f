// The viewer's run as MS-DOS gives it: a program segment prefix holding the command tail, and
// a termination that ends the run with its return code.
#include <setjmp.h>

#include "platform/command_tail.hpp"
#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "platform/program.hpp"

namespace {

uint8_t prefix[program_prefix_size];
jmp_buf termination;
int return_code;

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
    if (storage_used) clear_viewer_storage();
    storage_used = true;
    // No words, no tail.
    const std::string name = command_line_name(word_count, words);
    form_command_tail(prefix, word_count > 0 ? std::optional<std::string_view>(name) : std::nullopt);
    if (setjmp(termination) == 0) viewer_main();
    return return_code;
}
