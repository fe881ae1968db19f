// The watchdog of the compositor's first configure (answer_watchdog.hpp).
#include "screens/wayland/answer_watchdog.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <system_error>

namespace {

// The watchdog that the timer signal serves: one window at a time takes it.
std::atomic<answer_watchdog*> timed_watchdog = nullptr;

} // namespace

answer_watchdog::answer_watchdog(int fd, int limit_ms) : socket(fd)
{
    try {
        waiting = std::thread([this, limit_ms] {
            std::unique_lock held(guarded);
            if (!answered.wait_for(held, std::chrono::milliseconds(limit_ms), [this] { return called_off; })) {
                shut_down = true;
                shutdown(socket, SHUT_RDWR);
            }
        });
        return;
    } catch (const std::system_error&) {
    }
    // No thread: SIGALRM once the limit passes. shutdown() may be called from a signal handler.
    timed_watchdog = this;
    struct sigaction action = {};
    action.sa_handler = on_timer;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    itimerval limit = {};
    limit.it_value.tv_sec = limit_ms / 1000;
    limit.it_value.tv_usec = limit_ms % 1000 * 1000;
    setitimer(ITIMER_REAL, &limit, nullptr);
    timed = true;
}

void answer_watchdog::on_timer(int)
{
    if (answer_watchdog* watchdog = timed_watchdog.load()) {
        watchdog->shut_down = true;
        shutdown(watchdog->socket, SHUT_RDWR);
    }
}

void answer_watchdog::call_off()
{
    if (timed) {
        const itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        timed_watchdog = nullptr;
        signal(SIGALRM, SIG_DFL);
        timed = false;
    }
    if (waiting.joinable()) {
        {
            const std::lock_guard held(guarded);
            called_off = true;
        }
        answered.notify_one();
        waiting.join();
    }
}
