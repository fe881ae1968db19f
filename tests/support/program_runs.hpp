// Running the built programs from tests: the files to give them, their environment, and
// what they print, each run bounded in time.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

void write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);
// A file that a test needs, such as a picture of tests/pictures/; when it cannot be read, an
// exception that names it fails the test.
bytes fixture(const std::string& path);
std::string read_text(const std::string& path);
// The names in a folder but "." and "..", sorted; none where it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);

// Changes to the environment of a run: "NAME=VALUE" sets NAME, "NAME" removes it.
using environment_changes = std::vector<std::string>;

// Starts argv with standard output to out_fd and standard error to err_fd (/dev/null for -1).
pid_t start(const std::vector<std::string>& argv, const environment_changes& changes = {}, int out_fd = -1,
            int err_fd = -1);

// The return code of child once it has ended, or nothing when it was still running after
// timeout; it is then killed.
std::optional<int> wait_for(pid_t child, std::chrono::milliseconds timeout);

struct program_output {
    std::optional<int> code;  // nothing: killed after the time ran out
    std::string out, err;
};

program_output run(const std::vector<std::string>& argv, const environment_changes& changes = {},
                   std::chrono::milliseconds timeout = 10s);

// Runs as another user. Root may open any file for writing, so a test of what a file's
// permissions refuse runs its subject as user nobody (65534) when the tests run as root, and
// as the tests' own user otherwise. Such a test starts with
//     if (const auto why = why_root_cannot_be_dropped()) GTEST_SKIP() << *why;
// A child that cannot drop root all the same exits with 126 before it does anything.
inline constexpr uid_t unprivileged_id = 65534;
inline constexpr int could_not_drop_root = 126;

// Why the tests run as root and cannot become user nobody; nothing when they can, or when they
// do not run as root.
std::optional<std::string> why_root_cannot_be_dropped();

// run(), as user nobody when the tests run as root.
program_output run_unprivileged(const std::vector<std::string>& argv, const environment_changes& changes = {},
                                std::chrono::milliseconds timeout = 10s);

// Calls body in a child process, as user nobody when the tests run as root, and gives the
// code that body returned (0 to 255); nothing when the child did not end that way (a signal,
// or still running after timeout).
std::optional<int> in_unprivileged_child(const std::function<int()>& body, std::chrono::milliseconds timeout = 10s);

// A fresh folder under /tmp that every user may enter and write to (for runs as another
// user), removed with everything in it at the end.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::string path(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};
