#include "make/progress.hpp"

#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/escaped.hpp"

namespace {

constexpr auto quiet_time = std::chrono::seconds(1);

} // namespace

progress_line::progress_line(size_t total_count)
    : total(total_count), on_terminal(isatty(STDERR_FILENO) == 1), start(std::chrono::steady_clock::now())
{
}

void progress_line::starting(size_t number, const std::string& name)
{
    if (!on_terminal || std::chrono::steady_clock::now() - start < quiet_time) return;
    // Back to the line's start, the line cleared, then the count and the name, within the
    // terminal's width so that the line never wraps.
    std::string line = "vgaview-make: " + std::to_string(number) + " of " + std::to_string(total) + ": " +
                       escaped(name.substr(name.rfind('/') + 1));
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1);
    fprintf(stderr, "\r\033[K%s", line.c_str());
    fflush(stderr);
    shown = true;
}

void progress_line::clear()
{
    if (!shown) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown = false;
}
