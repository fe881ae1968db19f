// How far a run over many pictures has come, for a person who waits at a terminal: once the
// run has taken a second (VGAVIEW_MAKE_QUIET_MS, for tests, gives another, up to a day),
// "n of N: NAME" on one line of standard error, written over as it goes on. Nothing where
// standard error is not a terminal.
#pragma once

#include <stddef.h>

#include <chrono>
#include <string>

class progress_line {
public:
    explicit progress_line(size_t total);
    ~progress_line() { clear(); }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // The picture that the run starts on, the number-th of the total, from 1.
    void starting(size_t number, const std::string& name);
    // Takes the line away, so that a message can stand on its own line.
    void clear();

private:
    size_t total;
    bool on_terminal, shown = false;
    std::chrono::milliseconds quiet;
    std::chrono::steady_clock::time_point start;
};
