// A limit on how long the compositor may take to configure a new window, kept whatever
// libwayland or libdecor does meanwhile: libdecor 0.2 and its plugins wait for round trips of
// their own, which a compositor that has stopped never answers. When the limit passes before it
// is called off, the display's socket is shut down, which makes every call of libwayland that
// waits on it return with an error; the window then ends with the line that the compositor did
// not answer. It runs on a thread of its own, or where none can be started, from a timer signal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class answer_watchdog {
public:
    // Starts the limit of limit_ms on the connection's socket fd.
    answer_watchdog(int fd, int limit_ms);
    ~answer_watchdog() { call_off(); }
    answer_watchdog(const answer_watchdog&) = delete;
    answer_watchdog& operator=(const answer_watchdog&) = delete;

    // The compositor has answered: the socket is left alone.
    void call_off();
    // Whether the limit passed, and the socket was shut down.
    bool expired() const { return shut_down.load(); }

private:
    static void on_timer(int);

    const int socket;
    std::atomic<bool> shut_down = false;
    bool timed = false;
    std::mutex guarded;
    std::condition_variable answered;
    bool called_off = false;
    std::thread waiting;
};
