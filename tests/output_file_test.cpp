// Writing an output file: in the process itself, what it does with the signals and with two
// outputs at once; through vgaview-snap under strace's fault injection, what a failing call
// leaves and says.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "program_runs.hpp"
#include "common/output_file.hpp"

namespace {

const std::string testcard = SAMPLES_DIR "/testcard.lbm";

sighandler_t handler_of(int signal_number)
{
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

// The names in folder, sorted.
std::vector<std::string> contents(const std::string& folder)
{
    const program_output listed = run({"/bin/ls", "-A", folder});
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(listed.out.substr(at, end - at));
    std::sort(names.begin(), names.end());
    return names;
}

// Why /proc cannot be hidden from a child here, so that it writes under a temporary name as
// where the filesystem makes no file without a name; nothing when it can.
std::optional<std::string> why_proc_cannot_be_hidden()
{
    const pid_t child = fork();
    if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                  mount("none", "/proc", "tmpfs", 0, nullptr) == 0
                              ? 0
                              : 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "no mount namespace can be made here to hide /proc";
}

// In a child with /proc hidden: body's return, or the signal that ended it, negated.
int in_child_without_proc(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            _exit(126);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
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
        EXPECT_EQ(output.error(), "No such file or directory");
        EXPECT_FALSE(output.commit());
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "nohup would be undone";
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
}

TEST(pending_output, two_at_once_each_keep_their_own_file_and_give_back_the_handlers_in_any_order)
{
    const scratch_folder dir;
    signal(SIGINT, SIG_DFL);
    auto first = std::make_unique<pending_output>(dir.path("first"), 0644, false, bytes{1});
    auto second = std::make_unique<pending_output>(dir.path("second"), 0600, false, bytes{2, 2});
    ASSERT_TRUE(first->commit()) << first->error();
    first.reset();
    EXPECT_NE(handler_of(SIGINT), SIG_DFL) << "the second output's temporary file is left unguarded";
    ASSERT_TRUE(second->commit()) << second->error();
    second.reset();
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
    EXPECT_EQ(read_file(dir.path("first")), (bytes{1}));
    EXPECT_EQ(read_file(dir.path("second")), (bytes{2, 2}));
    EXPECT_EQ(contents(dir.path("")), (std::vector<std::string>{"first", "second"}));
}

// Where no file without a name can be made, each output is under a temporary name of its own
// until it is committed, and an ending signal removes both, then ends the run as it would have.
TEST(pending_output, under_temporary_names_two_at_once_are_both_removed_by_an_ending_signal)
{
    if (const auto why = why_proc_cannot_be_hidden()) GTEST_SKIP() << *why;
    const scratch_folder one, two;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const int ended = in_child_without_proc([&] {
            signal(SIGQUIT, SIG_DFL);
            // No core file from SIGQUIT in the scratch folders.
            const struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            const pending_output first(one.path("out"), 0644, false, {1});
            const pending_output second(two.path("out"), 0644, false, {2});
            if (!first.error().empty() || !second.error().empty()) return 1;
            if (contents(one.path("")).size() != 1 || contents(two.path("")).size() != 1) return 2;
            raise(signal_number);
            return 3;
        });
        EXPECT_EQ(ended, -signal_number) << "the signal did not end the run as it does by default";
        EXPECT_EQ(contents(one.path("")), std::vector<std::string>{});
        EXPECT_EQ(contents(two.path("")), std::vector<std::string>{}) << "one output's name was lost to the other";
    }
}

// vgaview-snap over an existing PNG, or a new name, with one kind of call failing: what it
// says, its exit code, and what the folder holds after.
struct fault_case {
    const char* name;
    const char* injection;  // strace's -e inject=...
    bool without_proc;      // under a temporary name, as where there is no O_TMPFILE
    bool replacing;         // over an earlier PNG
    int code;
    const char* reason;     // in the one line, where code is 1
    enum { old_file, new_file, no_file } left;
};

const fault_case fault_cases[] = {
    // Once the new file has its place, a failing close loses nothing and fails nothing.
    {"a close after the file has its place", "close:error=EIO", false, true, 0, "", fault_case::new_file},
    {"the same for a new file", "close:error=EIO", false, false, 0, "", fault_case::new_file},
    // Data that the disk did not keep do not take the place of those that it did.
    {"an fsync before a replacement", "fsync:error=EIO", false, true, 1, "Input/output error", fault_case::old_file},
    {"a link to the new name", "linkat:error=ENOSPC", false, false, 1, "No space left on device",
     fault_case::no_file},
    {"a rename over the old file", "rename,renameat,renameat2:error=EDQUOT", false, true, 1, "Disk quota exceeded",
     fault_case::old_file},
    // Under a temporary name, the close comes before the rename and is told.
    {"a close before the rename", "close:error=EIO", true, true, 1, "Input/output error", fault_case::old_file},
    {"the same for a new file", "close:error=EIO", true, false, 1, "Input/output error", fault_case::no_file},
    {"a rename under a temporary name", "rename,renameat,renameat2:error=EROFS", true, true, 1,
     "Read-only file system", fault_case::old_file},
};

TEST(output_file, a_failing_call_is_told_with_its_own_reason_and_loses_no_file)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const bool proc_can_be_hidden = !why_proc_cannot_be_hidden();
    const scratch_folder reference;
    ASSERT_EQ(run({VGAVIEW_SNAP, reference.path("card.png"), testcard}).code, 0);
    const bytes card_png = read_file(reference.path("card.png"));
    bytes earlier = card_png;
    earlier.push_back(0);  // told apart from the new PNG

    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.name + std::string(c.without_proc ? ", without /proc" : ""));
        if (c.without_proc && !proc_can_be_hidden) continue;
        const scratch_folder dir;
        const std::string out = dir.path("out.png");
        if (c.replacing) write_file(out, earlier);
        const std::string strace = "strace -qq -o /dev/null -e inject=" + std::string(c.injection) +
                                   " \"$0\" \"$1\" \"$2\"";
        const std::string hidden = "mount --make-rprivate / && mount -t tmpfs none /proc && exec ";
        const program_output done =
            c.without_proc ? run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", hidden + strace, VGAVIEW_SNAP, out, testcard})
                           : run({"/bin/sh", "-c", "exec " + strace, VGAVIEW_SNAP, out, testcard});
        EXPECT_EQ(done.code, c.code) << done.err;
        if (c.code == 0) {
            EXPECT_EQ(done.err, "");
        } else {
            EXPECT_EQ(done.err, "vgaview-snap: cannot write \"" + out + "\": " + c.reason + "\n");
        }
        switch (c.left) {
        case fault_case::old_file:
            EXPECT_EQ(read_file(out), earlier) << "the old PNG was lost";
            break;
        case fault_case::new_file: {
            // The viewer's own close failed too, which leaves it a black screen: a PNG all the same.
            const bytes written = read_file(out);
            EXPECT_NE(written, earlier);
            EXPECT_TRUE(written.size() > 8 && std::equal(card_png.begin(), card_png.begin() + 8, written.begin()));
            break;
        }
        case fault_case::no_file:
            break;
        }
        const std::vector<std::string> expected =
            c.left == fault_case::no_file ? std::vector<std::string>{} : std::vector<std::string>{"out.png"};
        EXPECT_EQ(contents(dir.path("")), expected) << "a temporary file was left behind";
    }
}

} // namespace
