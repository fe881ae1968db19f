// Writing an output file in a program that something else may signal: under nohup, SIGHUP
// stays ignored; the handlers that were there come back once the temporary file is gone.
#include <gtest/gtest.h>

#include <signal.h>

#include "program_runs.hpp"
#include "common/output_file.hpp"

namespace {

sighandler_t handler_of(int signal_number)
{
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

TEST(pending_output, leaves_an_ignored_signal_ignored_and_gives_back_the_handlers_before)
{
    const scratch_folder dir;
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    {
        pending_output output(dir.path("out"), 0644, false, {1, 2, 3});
        ASSERT_EQ(output.error(), "");
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "nohup would be undone";
        EXPECT_NE(handler_of(SIGINT), SIG_DFL) << "Ctrl-C would leave the temporary file behind";
        EXPECT_TRUE(output.commit()) << output.error();
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
    EXPECT_EQ(read_file(dir.path("out")), (bytes{1, 2, 3}));
}

TEST(pending_output, that_fails_at_once_leaves_the_handlers_as_they_were)
{
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    {
        pending_output output("/nonexistent-folder/out", 0644, false, {1});
        EXPECT_NE(output.error(), "");
        EXPECT_FALSE(output.commit());
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "nohup would be undone";
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
}

} // namespace
