// The signals that end a run, in one place: the list, a guard that holds them back across a
// step that must not be cut, and the clean-up that runs before one of them ends the run.
#pragma once

#include <signal.h>

// The signals by which a user or the system ends a run that does not handle them: Ctrl-C,
// Ctrl-\, a terminal that went away, and kill's default.
inline constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Holds signals back in the calling thread while it lives (pthread_sigmask, which a process
// with threads may use, unlike sigprocmask); one that came meanwhile is delivered as it ends.
class signals_held {
public:
    enum class which {
        ending,          // the ending signals
        ending_and_stop, // those and Ctrl-Z, around a step that leaves the terminal as it must not stay
        all,             // every signal; a thread started meanwhile keeps them held back for good
    };
    explicit signals_held(which held = which::ending);
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t before;
};

// While it lives, an ending signal first calls clean_up(context), then ends the run as it would
// have without this: the handlers that were there before come back, and the signal is raised
// again. A signal that was ignored (SIGHUP under nohup) stays ignored. Several may live at once,
// each with its own clean-up; the handlers of before come back when the last one ends.
// clean_up runs in a signal handler, so it may call only async-signal-safe functions (write,
// unlink), and reads only what its owner changes with the ending signals held back. Each is made
// and ended on the thread that takes the signals (the others hold them back for good).
class clean_up_on_ending_signal {
public:
    using clean_up_function = void (*)(void* context);
    clean_up_on_ending_signal(clean_up_function clean_up, void* context);
    ~clean_up_on_ending_signal();
    clean_up_on_ending_signal(const clean_up_on_ending_signal&) = delete;
    clean_up_on_ending_signal& operator=(const clean_up_on_ending_signal&) = delete;

private:
    static void clean_up_and_end(int signal_number);
    clean_up_function clean_up;
    void* context;
    clean_up_on_ending_signal* next = nullptr;
};

// Ignores signal_number while it lives, then sets back what was there: with SIGXFSZ, a write
// past a file size limit fails with EFBIG, which can be told, instead of ending the run.
class signal_ignored {
public:
    explicit signal_ignored(int signal_number);
    ~signal_ignored();
    signal_ignored(const signal_ignored&) = delete;
    signal_ignored& operator=(const signal_ignored&) = delete;

private:
    int number;
    struct sigaction before;
};
