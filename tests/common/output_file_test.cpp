// Writing an output file: in the process itself, what it does with the signals and with two
// outputs at once; through vgaview-snap under strace's fault injection, what a failing call
// leaves and says.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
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

#include "tests/support/program_runs.hpp"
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

// Hides /proc from this process in a mount namespace of its own, so that it writes under a
// temporary name as where the filesystem makes no file without a name. Only /proc is made
// private before the mount over it, so that nothing reaches the mounts outside: "/" cannot be,
// where it is no mount point, as in a chroot.
bool hide_proc()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// The same for a shell command, as an argv that runs it with arguments as its $0, $1, ...:
// unshare -m is told to leave the mounts' propagation as it is, as it cannot change it for "/"
// in a chroot.
std::vector<std::string> without_proc(const std::string& command, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "unchanged", "/bin/sh", "-c",
                                     "mount --make-rprivate /proc && mount -t tmpfs none /proc && " + command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Why /proc cannot be hidden from a child here; nothing when it can.
std::optional<std::string> why_proc_cannot_be_hidden()
{
    const pid_t child = fork();
    if (child == 0) _exit(hide_proc() ? 0 : 1);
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
        if (!hide_proc()) _exit(126);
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
            // Its default action, whatever an earlier test in this process left (SIGHUP ignored).
            signal(signal_number, SIG_DFL);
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

// Past a limit on file sizes (ulimit -f), a write fails with one line and exit 1, whether into
// a new file or in place through a descriptor, never SIGXFSZ ending the run.
TEST(output_file, past_a_file_size_limit_the_write_fails_in_one_line)
{
    const scratch_folder dir;
    for (const std::string& out : {dir.path("new.png"), std::string("/dev/stdout")}) {
        SCOPED_TRACE(out);
        const program_output done = run({"/bin/sh", "-c", "exec prlimit --fsize=1000 \"$0\" \"$1\" \"$2\" >\"$3\"",
                                         VGAVIEW_SNAP, out, testcard, dir.path("stdout")});
        EXPECT_EQ(done.code, 1);
        EXPECT_EQ(done.err, "vgaview-snap: cannot write \"" + out + "\": File too large\n");
        EXPECT_EQ(access(dir.path("new.png").c_str(), F_OK), -1) << "a part of the PNG was left";
    }
}

// A write in place that takes nothing, as a full device's may, fails with one line rather
// than being tried for ever.
TEST(output_file, a_write_in_place_that_takes_nothing_fails_in_one_line)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const scratch_folder dir;
    const std::string out = dir.path("stdout");
    const program_output done =
        run({"/bin/sh", "-c", "exec /usr/bin/strace -qq -o /dev/null -P \"$2\" -e inject=write:retval=0 \"$0\" /dev/stdout \"$1\" >\"$2\"",
             VGAVIEW_SNAP, testcard, out},
            {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "vgaview-snap: cannot write \"/dev/stdout\": No space left on device\n");
}

// vgaview-snap over an existing PNG, or a new name, with calls failing as a fault or as a
// filesystem that cannot do them fails them: what it says, its exit code, and what the folder
// holds after.
struct fault_case {
    const char* name;
    const char* faults;  // strace's options that inject them ("$1" is OUT); where null, the close of the new file
    bool without_proc;   // under a temporary name, as where there is no O_TMPFILE
    bool replacing;      // over an earlier PNG
    int code;
    const char* reason;  // in the one line, where code is 1
    enum { old_file, new_file, no_file, empty_file } left;
};

const fault_case fault_cases[] = {
    // Once the new file has its place, a failing close loses nothing and fails nothing.
    {"a close after the file has its place", nullptr, false, true, 0, "", fault_case::new_file},
    {"the same for a new file", nullptr, false, false, 0, "", fault_case::new_file},
    // Data that the disk did not keep do not take the place of those that it did.
    {"an fsync before a replacement", "-e inject=fsync:error=EIO", false, true, 1, "Input/output error",
     fault_case::old_file},
    {"a link to the new name", "-e inject=linkat:error=ENOSPC", false, false, 1, "No space left on device",
     fault_case::no_file},
    {"a rename over the old file", "-e inject=rename,renameat,renameat2:error=EDQUOT", false, true, 1,
     "Disk quota exceeded", fault_case::old_file},
    // A filesystem that holds no modes (FAT, many FUSE ones) refuses a chmod; any other
    // failure of it is one.
    {"a chmod that the filesystem has not", "-e inject=fchmod:error=ENOSYS", false, false, 0, "",
     fault_case::new_file},
    {"a chmod that fails", "-e inject=fchmod:error=EIO", false, true, 1, "Input/output error", fault_case::old_file},
    // Under a temporary name, the close comes before the rename and is told.
    {"a close before the rename", nullptr, true, true, 1, "Input/output error", fault_case::old_file},
    {"the same for a new file", nullptr, true, false, 1, "Input/output error", fault_case::no_file},
    {"a rename under a temporary name", "-e inject=rename,renameat,renameat2:error=EROFS", true, true, 1,
     "Read-only file system", fault_case::old_file},
    {"a chmod of bits that the filesystem cannot hold", "-e inject=fchmod:error=EPERM", true, false, 0, "",
     fault_case::new_file},
    {"the same over an old file", "-e inject=fchmod:error=EOPNOTSUPP", true, true, 0, "", fault_case::new_file},
    // A rename that cannot refuse to replace (NFS, 9p, many FUSE filesystems) still gives a
    // new file its name, through a hard link or, where there are none either (FAT), an empty
    // file made where none is.
    {"a rename that cannot refuse", "-e inject=renameat2:error=EINVAL", true, false, 0, "", fault_case::new_file},
    {"nor a hard link", "-e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM", true, false, 0, "",
     fault_case::new_file},
    {"none of the three, as on a FUSE mount of FAT",
     "-e inject=fchmod:error=ENOSYS -e inject=renameat2:error=EINVAL -e inject=link,linkat:error=ENOSYS", true, false,
     0, "", fault_case::new_file},
    {"neither, and a failing rename over the empty file",
     "-e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EMLINK -e inject=rename,renameat:error=EIO", true,
     false, 1, "Input/output error", fault_case::empty_file},
    // The look at OUT is told that nothing is there, as if the earlier file came after it:
    // that file is kept.
    {"neither, and a file that came after the look",
     "-P \"$1\" -e inject=%%stat:error=ENOENT -e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM",
     true, true, 1, "File exists", fault_case::old_file},
};

// vgaview-snap OUT testcard.lbm under strace with options, where asked with /proc hidden.
program_output snap_under_strace(const std::string& options, bool hidden, const std::string& out)
{
    const std::string strace = "exec /usr/bin/strace -qq " + options + " \"$0\" \"$1\" \"$2\"";
    // LeakSanitizer, in a sanitized build, cannot run under strace.
    const environment_changes no_leak_check = {"ASAN_OPTIONS=detect_leaks=0"};
    return hidden ? run(without_proc(strace, {VGAVIEW_SNAP, out, testcard}), no_leak_check)
                  : run({"/bin/sh", "-c", strace, VGAVIEW_SNAP, out, testcard}, no_leak_check);
}

// Which of a run's close calls, counted from 1, is the new file's, as a run traced shows: the
// first close of the descriptor that the open of the file without a name, or under a temporary
// name, gave. 0 where there is none.
int close_of_new_file(const std::string& log)
{
    const std::string text = read_text(log);
    int closes = 0, descriptor = -1;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const size_t result = line.rfind("= ");
        if (line.rfind("openat(", 0) == 0 && result != std::string::npos &&
            (line.find("O_TMPFILE") != std::string::npos || line.find("/.vgaview-") != std::string::npos))
            descriptor = atoi(line.c_str() + result + 2);
        if (line.rfind("close(", 0) != 0) continue;
        ++closes;
        if (descriptor >= 0 && atoi(line.c_str() + 6) == descriptor) return closes;
    }
    return 0;
}

// Each fault case of one kind (with /proc hidden or not), run.
void run_fault_cases(bool without_proc)
{
    const scratch_folder reference;
    ASSERT_EQ(run({VGAVIEW_SNAP, reference.path("card.png"), testcard}).code, 0);
    const bytes card_png = read_file(reference.path("card.png"));
    bytes earlier = card_png;
    earlier.push_back(0);  // told apart from the new PNG

    for (const fault_case& c : fault_cases) {
        if (c.without_proc != without_proc) continue;
        SCOPED_TRACE(c.name);
        const scratch_folder dir, logs;
        const std::string out = dir.path("out.png");
        std::string faults = c.faults ? c.faults : "";
        if (!c.faults) {
            // A run as the faulty one will be, traced, tells which close to fail.
            if (c.replacing) write_file(out, earlier);
            snap_under_strace("-o " + logs.path("calls") + " -e trace=openat,close", c.without_proc, out);
            unlink(out.c_str());
            const int close_number = close_of_new_file(logs.path("calls"));
            ASSERT_GT(close_number, 0) << read_text(logs.path("calls"));
            faults = "-e inject=close:error=EIO:when=" + std::to_string(close_number);
        }
        if (c.replacing) write_file(out, earlier);
        const program_output done = snap_under_strace("-o /dev/null " + faults, c.without_proc, out);
        EXPECT_EQ(done.code, c.code) << done.err;
        if (c.code == 0) {
            EXPECT_EQ(done.err, "");
        } else {
            EXPECT_EQ(done.err, "vgaview-snap: cannot write \"" + out + "\": " + c.reason + "\n");
        }
        if (c.left == fault_case::old_file) {
            EXPECT_EQ(read_file(out), earlier) << "the old PNG was lost";
        } else if (c.left == fault_case::new_file) {
            EXPECT_EQ(read_file(out), card_png) << "the new PNG is not in place";
        } else if (c.left == fault_case::empty_file) {
            EXPECT_EQ(read_file(out), bytes{}) << "not the empty file that took the name";
        }
        const std::vector<std::string> expected =
            c.left == fault_case::no_file ? std::vector<std::string>{} : std::vector<std::string>{"out.png"};
        EXPECT_EQ(contents(dir.path("")), expected) << "a temporary file was left behind";
    }
}

TEST(output_file, a_failing_call_is_told_with_its_own_reason_and_loses_no_file)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    run_fault_cases(false);
}

TEST(output_file, under_a_temporary_name_a_failing_call_is_told_too_and_loses_no_file)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    if (const auto why = why_proc_cannot_be_hidden()) GTEST_SKIP() << *why;
    // A build with AddressSanitizer cannot find its stack without /proc, and reports faults
    // that are not there.
    const scratch_folder dir;
    const program_output bare =
        run(without_proc("exec \"$0\" \"$1\" \"$2\"", {VGAVIEW_SNAP, dir.path("out.png"), testcard}),
            {"ASAN_OPTIONS=detect_leaks=0"});
    if (bare.code != 0 || !bare.err.empty()) GTEST_SKIP() << "vgaview-snap does not run without /proc: " << bare.err;
    run_fault_cases(true);
}

} // namespace
