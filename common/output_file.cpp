#include "common/output_file.hpp"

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

bool fail(std::string& error)
{
    error = strerror(errno);
    return false;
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

bool write_in_place(const std::string& path, const std::vector<uint8_t>& content, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(error);
    const bool written = write_all(fd, content);
    const int write_errno = errno;
    if (close(fd) != 0 && written) return fail(error);
    errno = write_errno;
    return written || fail(error);
}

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

} // namespace

std::string refusal_to_write(const std::string& path, const std::string& input, std::string_view signature,
                             const char* kind)
{
    struct stat out, in;
    if (stat(path.c_str(), &out) != 0) return "";
    if (!input.empty() && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return "it is the input file itself";
    if (!S_ISREG(out.st_mode) || out.st_size == 0) return "";

    std::string start(signature.size(), '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : read(fd, start.data(), start.size());
    if (fd >= 0) close(fd);
    if (got < 0) return std::string("it cannot be read to see what it is: ") + strerror(errno);
    if (static_cast<size_t>(got) != signature.size() || start != signature)
        return std::string("it exists and is not ") + kind;
    return "";
}

bool place_output(const std::string& path, output_place& place, std::string& error)
{
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0) {
        if (errno != ENOENT) return fail(error);
        place = {path, new_file_mode(), false};
        return true;
    }
    if (!S_ISREG(existing.st_mode)) {
        place = {path, 0, true};
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(error);
    place = {resolved, static_cast<mode_t>(existing.st_mode & 07777), false};
    free(resolved);
    return true;
}

pending_output::pending_output(const std::string& target, mode_t mode, const std::vector<uint8_t>& content)
    : destination(target)
{
    const std::string pattern = folder_of(target) + "/.vgaview-XXXXXX";
    if (pattern.size() >= sizeof temporary_path) {
        failure = strerror(ENAMETOOLONG);
        return;
    }
    struct sigaction ending = {};
    ending.sa_handler = remove_temporary_and_end;
    sigemptyset(&ending.sa_mask);
    for (const int s : ending_signals) sigaction(s, &ending, nullptr);
    // Past a file size limit a write fails with EFBIG, reported, rather than killing the
    // program with the temporary file still there.
    signal(SIGXFSZ, SIG_IGN);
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
    if (fchmod(fd, mode) != 0 || !write_all(fd, content)) failure = strerror(errno);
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
    if (closed != 0 || rename(temporary_path, destination.c_str()) != 0) {
        failure = strerror(errno);
        return false;
    }
    temporary_exists = 0;
    return true;
}

bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error)
{
    output_place place;
    if (!place_output(path, place, error)) return false;
    if (place.in_place) return write_in_place(path, content, error);
    pending_output output(place.target, place.mode, content);
    if (output.commit()) return true;
    error = output.error();
    return false;
}
