#include "common/ending_signals.hpp"

#include <errno.h>
#include <pthread.h>

#include <iterator>

namespace {

constexpr size_t ending_signal_count = std::size(ending_signals);

// What each ending signal did before the first clean-up came, while any lives.
struct sigaction actions_before[ending_signal_count];
// The clean-ups that live, the newest first. Changed only with the ending signals held back,
// on the one thread that takes them, so the handler never sees it half changed.
clean_up_on_ending_signal* newest = nullptr;

void restore_actions_before()
{
    for (size_t i = 0; i < ending_signal_count; ++i) sigaction(ending_signals[i], &actions_before[i], nullptr);
}

} // namespace

signals_held::signals_held(which held)
{
    sigset_t set;
    if (held == which::all) {
        sigfillset(&set);
    } else {
        sigemptyset(&set);
        for (const int s : ending_signals) sigaddset(&set, s);
        if (held == which::ending_and_stop) sigaddset(&set, SIGTSTP);
    }
    pthread_sigmask(SIG_BLOCK, &set, &before);
}

signals_held::~signals_held()
{
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void clean_up_on_ending_signal::clean_up_and_end(int signal_number)
{
    // Where the handler from before lets the run go on, the code that the signal cut into
    // finds errno as it was, whatever the clean-ups' calls left in it.
    const int saved_errno = errno;
    for (clean_up_on_ending_signal* c = newest; c; c = c->next) c->clean_up(c->context);
    newest = nullptr;
    // The signal is held back while its handler runs, so raised again it is delivered as the
    // handler returns, to what handled it before: by default, the end of the run.
    restore_actions_before();
    raise(signal_number);
    errno = saved_errno;
}

clean_up_on_ending_signal::clean_up_on_ending_signal(clean_up_function function, void* data)
    : clean_up(function), context(data)
{
    const signals_held held;
    if (!newest) {
        struct sigaction handling = {};
        handling.sa_handler = clean_up_and_end;
        sigemptyset(&handling.sa_mask);
        // Each clean-up runs once, whichever ending signals come together.
        for (const int s : ending_signals) sigaddset(&handling.sa_mask, s);
        for (size_t i = 0; i < ending_signal_count; ++i) {
            sigaction(ending_signals[i], nullptr, &actions_before[i]);
            if (actions_before[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &handling, nullptr);
        }
    }
    next = newest;
    newest = this;
}

clean_up_on_ending_signal::~clean_up_on_ending_signal()
{
    const signals_held held;
    for (clean_up_on_ending_signal** link = &newest; *link; link = &(*link)->next) {
        if (*link != this) continue;
        *link = next;
        if (!newest) restore_actions_before();
        return;
    }
}

signal_ignored::signal_ignored(int signal_number) : number(signal_number)
{
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    sigaction(number, &ignoring, &before);
}

signal_ignored::~signal_ignored()
{
    sigaction(number, &before, nullptr);
}
