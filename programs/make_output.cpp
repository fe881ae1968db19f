#include "programs/make_output.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file while it exists, for the signal handler to remove.
char temporary_path[PATH_MAX + 1];
volatile sig_atomic_t temporary_exists = 0;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporary_and_end(int signal_number)
{
    if (temporary_exists) unlink(temporary_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The ending signals held back while the temporary file comes and goes, so that the handler
// always knows whether it is there.
class signals_held {
public:
    signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : ending_signals) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t before;
};

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permissions that a new file gets from this process.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const std::vector<uint8_t>& content)
{
    for (size_t done = 0; done < content.size();) {
        const ssize_t put = write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

pending_output::pending_output(const std::string& path, const std::vector<uint8_t>& content) : target(path)
{
    const std::string pattern = folder_of(path) + "/.vgaview-make-XXXXXX";
    if (pattern.size() >= sizeof temporary_path) {
        failure = strerror(ENAMETOOLONG);
        return;
    }
    for (const int s : ending_signals) signal(s, remove_temporary_and_end);
    {
        const signals_held held;
        memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
        fd = mkostemp(temporary_path, O_CLOEXEC);
        if (fd < 0) {
            failure = strerror(errno);
            return;
        }
        temporary_exists = 1;
    }
    if (fchmod(fd, new_file_mode()) != 0 || !write_all(fd, content) || fsync(fd) != 0) failure = strerror(errno);
}

pending_output::~pending_output()
{
    const signals_held held;
    if (fd >= 0) close(fd);
    if (temporary_exists) unlink(temporary_path);
    temporary_exists = 0;
}

std::string pending_output::short_name() const
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool pending_output::commit()
{
    if (!failure.empty()) return false;
    const signals_held held;
    const int closed = close(fd);
    fd = -1;
    if (closed != 0 || rename(temporary_path, target.c_str()) != 0) {
        failure = strerror(errno);
        return false;
    }
    temporary_exists = 0;
    return true;
}
