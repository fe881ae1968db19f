// The signals that end a run, in the process itself: the clean-ups run before the signal goes
// on to what handled it before; an ignored signal stays ignored; a held signal waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "common/ending_signals.hpp"

namespace {

std::vector<int> events;

void record_clean_up(void* context)
{
    events.push_back(*static_cast<int*>(context));
}

void own_handler(int signal_number)
{
    events.push_back(-signal_number);
}

sighandler_t handler_of(int signal_number)
{
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

class ending_signals_test : public testing::Test {
protected:
    void SetUp() override { events.clear(); }
    void TearDown() override
    {
        for (const int s : ending_signals) signal(s, SIG_DFL);
    }
};

TEST_F(ending_signals_test, each_clean_up_runs_once_then_the_handler_from_before_takes_the_signal)
{
    for (const int s : ending_signals) {
        SCOPED_TRACE(strsignal(s));
        events.clear();
        signal(s, own_handler);
        int first = 1, second = 2;
        {
            const clean_up_on_ending_signal one(record_clean_up, &first);
            const clean_up_on_ending_signal two(record_clean_up, &second);
            EXPECT_NE(handler_of(s), own_handler);
            raise(s);
            EXPECT_EQ(events, (std::vector<int>{2, 1, -s})) << "the newest first, then the program's own";
            EXPECT_EQ(handler_of(s), own_handler) << "the handler from before is back";
            raise(s);
        }
        EXPECT_EQ(events, (std::vector<int>{2, 1, -s, -s})) << "a clean-up ran twice";
        EXPECT_EQ(handler_of(s), own_handler);
    }
}

TEST_F(ending_signals_test, an_ignored_signal_stays_ignored_and_the_others_come_back_as_they_were)
{
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, own_handler);
    int context = 1;
    {
        const clean_up_on_ending_signal clean_up(record_clean_up, &context);
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "nohup would be undone";
        raise(SIGHUP);
        EXPECT_EQ(events, std::vector<int>{}) << "an ignored signal cleaned up";
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGTERM), own_handler);
}

// Where the handler from before lets the run go on, the code that the signal cut into finds
// errno as it left it, though a clean-up's call failed (an unlink of a name already gone).
TEST_F(ending_signals_test, the_code_that_a_signal_cuts_into_keeps_its_errno)
{
    signal(SIGTERM, own_handler);
    {
        const clean_up_on_ending_signal clean_up([](void*) { unlink("/nonexistent-folder/file"); }, nullptr);
        errno = 0;
        raise(SIGTERM);
        EXPECT_EQ(errno, 0) << strerror(errno);
    }
    EXPECT_EQ(events, std::vector<int>{-SIGTERM});
}

TEST_F(ending_signals_test, a_held_signal_is_delivered_when_the_guard_ends)
{
    signal(SIGINT, own_handler);
    for (const auto which : {signals_held::which::ending, signals_held::which::ending_and_stop, signals_held::which::all}) {
        events.clear();
        {
            const signals_held held(which);
            raise(SIGINT);
            EXPECT_EQ(events, std::vector<int>{}) << "the signal came through the guard";
        }
        EXPECT_EQ(events, std::vector<int>{-SIGINT});
    }
    signal(SIGTSTP, own_handler);
    events.clear();
    {
        const signals_held held(signals_held::which::ending_and_stop);
        raise(SIGTSTP);
        EXPECT_EQ(events, std::vector<int>{}) << "Ctrl-Z came through the guard";
    }
    EXPECT_EQ(events, std::vector<int>{-SIGTSTP});
    signal(SIGTSTP, SIG_DFL);
}

} // namespace
