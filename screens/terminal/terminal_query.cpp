#include "screens/terminal/terminal_query.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "common/ending_signals.hpp"

namespace {

constexpr int answer_wait_ms = 100;

long milliseconds_since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// The answer "ESC [ ? 62 ; 4 ; 22 c" up to its final "c", or what came before the time was up.
std::string answer(int in)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string got;
    for (long left = answer_wait_ms; left > 0; left = answer_wait_ms - milliseconds_since(start)) {
        pollfd readable = {in, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left)) != 1) continue;
        char c;
        if (read(in, &c, 1) != 1) break;
        got += c;
        if (got.find("\033[?") != std::string::npos && c == 'c') break;
    }
    return got;
}

bool names_sixels(const std::string& answer)
{
    const size_t start = answer.find("\033[?");
    if (start == std::string::npos || answer.back() != 'c') return false;
    const std::string attributes = ";" + answer.substr(start + 3, answer.size() - start - 4) + ";";
    return attributes.find(";4;") != std::string::npos;
}

} // namespace

bool terminal_offers_sixels(int in, int out)
{
    // Asked only where the answer comes back to vgaview: in and out are the one terminal.
    struct stat in_file, out_file;
    if (fstat(in, &in_file) != 0 || fstat(out, &out_file) != 0 || !S_ISCHR(in_file.st_mode) ||
        in_file.st_rdev != out_file.st_rdev)
        return false;
    termios found;
    if (tcgetattr(in, &found) != 0) return false;
    // The answer read as it comes, unechoed; the signals that would end the process wait
    // until the terminal's mode is back, and are then delivered.
    const signals_held held(signals_held::which::ending_and_stop);
    termios raw = found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    bool offers = false;
    if (tcsetattr(in, TCSANOW, &raw) == 0) {
        if (write(out, "\033[c", 3) == 3) offers = names_sixels(answer(in));
        tcsetattr(in, TCSANOW, &found);
    }
    return offers;
}
