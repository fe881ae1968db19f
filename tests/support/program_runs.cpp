#include "tests/support/program_runs.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>


void write_file(const std::string& path, const bytes& content)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

namespace {

bytes contents(std::ifstream& file)
{
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

bytes read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return contents(file);
}

bytes fixture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the fixture " + path);
    return contents(file);
}

std::string read_text(const std::string& path)
{
    const bytes content = read_file(path);
    return {content.begin(), content.end()};
}

namespace {

// In a child: gives up root for user nobody, with no supplementary groups. 0, or the errno of
// the step that failed.
int drop_root()
{
    if (geteuid() != 0) return 0;
    if (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0) return errno;
    // A process that could become root again has not given it up.
    if (setuid(0) == 0) return EPERM;
    return 0;
}

pid_t start_child(const std::vector<std::string>& argv, const environment_changes& changes, int out_fd, int err_fd,
                  bool unprivileged)
{
    const pid_t child = fork();
    // No pid of -1 goes back: kill(-1, ...) would signal every process that may be signalled.
    if (child < 0) throw std::runtime_error(std::string("cannot start a program: ") + strerror(errno));
    if (child != 0) return child;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
    dup2(err_fd >= 0 ? err_fd : null, STDERR_FILENO);
    for (const std::string& change : changes) {
        const size_t equals = change.find('=');
        if (equals == std::string::npos)
            unsetenv(change.c_str());
        else
            setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
    if (unprivileged && drop_root() != 0) _exit(could_not_drop_root);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// The status of child once it has ended, or nothing when it was still running after timeout;
// it is then killed.
std::optional<int> wait_status(pid_t child, std::chrono::milliseconds timeout)
{
    if (child <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

program_output run_child(const std::vector<std::string>& argv, const environment_changes& changes,
                         std::chrono::milliseconds timeout, bool unprivileged)
{
    char out_path[] = "/tmp/vgaview-out-XXXXXX";
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    program_output done;
    done.code = wait_for(start_child(argv, changes, out_fd, err_fd, unprivileged), timeout);
    close(out_fd);
    close(err_fd);
    done.out = read_text(out_path);
    done.err = read_text(err_path);
    unlink(out_path);
    unlink(err_path);
    return done;
}

} // namespace

pid_t start(const std::vector<std::string>& argv, const environment_changes& changes, int out_fd, int err_fd)
{
    return start_child(argv, changes, out_fd, err_fd, false);
}

std::optional<int> wait_for(pid_t child, std::chrono::milliseconds timeout)
{
    const std::optional<int> status = wait_status(child, timeout);
    if (!status) return std::nullopt;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

program_output run(const std::vector<std::string>& argv, const environment_changes& changes,
                   std::chrono::milliseconds timeout)
{
    return run_child(argv, changes, timeout, false);
}

std::optional<std::string> why_root_cannot_be_dropped()
{
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        if (geteuid() != 0) return std::nullopt;
        const pid_t child = fork();
        if (child == 0) _exit(drop_root());
        const std::optional<int> status = wait_status(child, 10s);
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
        const std::string reason = status && WIFEXITED(*status) ? strerror(WEXITSTATUS(*status)) : "the child did not end";
        return "running as root, and cannot become user " + std::to_string(unprivileged_id) + ": " + reason;
    }();
    return why;
}

program_output run_unprivileged(const std::vector<std::string>& argv, const environment_changes& changes,
                                std::chrono::milliseconds timeout)
{
    return run_child(argv, changes, timeout, true);
}

std::optional<int> in_unprivileged_child(const std::function<int()>& body, std::chrono::milliseconds timeout)
{
    const pid_t child = fork();
    if (child == 0) _exit(drop_root() == 0 ? body() : could_not_drop_root);
    const std::optional<int> status = wait_status(child, timeout);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

scratch_folder::scratch_folder()
{
    char pattern[] = "/tmp/vgaview-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error(std::string("cannot make a folder under /tmp: ") + strerror(errno));
    folder = pattern;
    chmod(folder.c_str(), 0777);
}

scratch_folder::~scratch_folder()
{
    wait_for(start({"/bin/rm", "-rf", folder}), 10s);
}
