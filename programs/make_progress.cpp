#include "programs/make_progress.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "common/escaped.hpp"

namespace {

// The longest quiet time taken, a day: more would overflow the clock's nanoseconds when the
// two are compared (from 292 years on), and means never all the same.
constexpr long longest_quiet_ms = 24L * 60 * 60 * 1000;

// How long a run stays quiet before it shows its progress: a second, or the milliseconds that
// VGAVIEW_MAKE_QUIET_MS gives (at most a day), so that a test needs no run that takes a second.
std::chrono::milliseconds quiet_time()
{
    const char* given = getenv("VGAVIEW_MAKE_QUIET_MS");
    char* end = nullptr;
    const long milliseconds = given ? strtol(given, &end, 10) : -1;
    if (!given || end == given || *end != '\0' || milliseconds < 0) return std::chrono::seconds(1);
    return std::chrono::milliseconds(std::min(milliseconds, longest_quiet_ms));
}

} // namespace

progress_line::progress_line(size_t total_count)
    : total(total_count), on_terminal(isatty(STDERR_FILENO) == 1), quiet(quiet_time()),
      start(std::chrono::steady_clock::now())
{
}

void progress_line::starting(size_t number, const std::string& name)
{
    if (!on_terminal || std::chrono::steady_clock::now() - start < quiet) return;
    // Back to the line's start, the line cleared, then the count and the name, within the
    // terminal's width so that the line never wraps.
    std::string line = "vgaview-make: " + std::to_string(number) + " of " + std::to_string(total) + ": " +
                       escaped(name.substr(name.rfind('/') + 1));
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
        // Cut before a character, not inside one of UTF-8's several bytes.
        size_t end = size.ws_col - 1u;
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        line.resize(end);
    }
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
