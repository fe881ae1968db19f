#include "common/output_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace {

// The temporary file while it exists, for the signal handler to remove.
char temporary_path[PATH_MAX + 1];
volatile sig_atomic_t temporary_exists = 0;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];
struct sigaction actions_before[ending_signal_count];

// Where a descriptor has a name: an unnamed temporary file is linked into its folder by it.
constexpr char descriptor_folder[] = "/proc/self/fd";

// A name resolves through this many symbolic links at the most, as the kernel's own limit.
constexpr int most_links = 40;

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

// The handler that removes the temporary file, for each ending signal that is not ignored
// (under nohup, SIGHUP is, and stays so).
void handle_ending_signals()
{
    struct sigaction ending = {};
    ending.sa_handler = remove_temporary_and_end;
    sigemptyset(&ending.sa_mask);
    for (int i = 0; i < ending_signal_count; ++i) {
        sigaction(ending_signals[i], nullptr, &actions_before[i]);
        if (actions_before[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &ending, nullptr);
    }
}

void restore_ending_signals()
{
    for (int i = 0; i < ending_signal_count; ++i) sigaction(ending_signals[i], &actions_before[i], nullptr);
}

// The six X's at end made six random letters or digits, as mkstemp makes them: a name for a
// link, which mkstemp cannot give, as it makes the file itself.
bool random_name_end(char* end)
{
    constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0) return false;
    for (int i = 0; i < 6; ++i) end[i] = characters[random[i] % (sizeof characters - 1)];
    return true;
}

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

bool write_in_place(const output_place& place, const std::vector<uint8_t>& content, std::string& error)
{
    if (place.descriptor >= 0) return write_all(place.descriptor, content) || fail(error);
    const int fd = open(place.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(error);
    const bool written = write_all(fd, content);
    const int write_errno = errno;
    if (close(fd) != 0 && written) return fail(error);
    errno = write_errno;
    return written || fail(error);
}

// The descriptor that path names, for /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N; -1 for any other name.
int named_descriptor(const std::string& path)
{
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
        int fd = -1;
        const char* end = path.data() + path.size();
        const auto [stop, fault] = std::from_chars(path.data() + folder.size(), end, fd);
        return fault == std::errc() && stop == end ? fd : -1;
    }
    return -1;
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions that a new file gets from this process.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The name that a chain of symbolic links ends at, where that name is not there yet.
bool end_of_dangling_links(const std::string& path, std::string& end, std::string& error)
{
    end = path;
    for (int links = 0; links < most_links; ++links) {
        char target[PATH_MAX + 1];
        const ssize_t length = readlink(end.c_str(), target, PATH_MAX);
        if (length < 0) return errno == EINVAL || errno == ENOENT ? true : fail(error);
        const std::string next(target, static_cast<size_t>(length));
        end = next.front() == '/' ? next : folder_of(end) + "/" + next;
    }
    errno = ELOOP;
    return fail(error);
}

} // namespace

std::string refusal_to_write(const std::string& path, const struct stat* input, const output_kind& kind)
{
    struct stat out;
    if (stat(path.c_str(), &out) != 0) return "";
    if (input && input->st_dev == out.st_dev && input->st_ino == out.st_ino) return "it is the input file itself";
    // What is written through a descriptor follows what is there already.
    if (!S_ISREG(out.st_mode) || out.st_size == 0 || named_descriptor(path) >= 0) return "";

    std::vector<uint8_t> header(kind.header_size);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = -1;
    if (fd >= 0) {
        do got = pread(fd, header.data(), header.size(), 0);
        while (got < 0 && errno == EINTR);
    }
    const int read_errno = errno;
    if (fd >= 0) close(fd);
    if (got < 0) return std::string("it cannot be read to see what it is: ") + strerror(read_errno);
    if (static_cast<size_t>(got) != header.size() || !kind.is_own(header.data()))
        return std::string("it exists and is not ") + kind.description + kind.advice;
    return "";
}

bool place_output(const std::string& path, output_place& place, std::string& error)
{
    if (const int fd = named_descriptor(path); fd >= 0) {
        if (fcntl(fd, F_GETFD) < 0) return fail(error);
        place = {path, 0, true, fd};
        return true;
    }
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0) {
        if (errno != ENOENT) return fail(error);
        std::string end;
        if (!end_of_dangling_links(path, end, error)) return false;
        place = {end, new_file_mode(), false, -1};
        return true;
    }
    if (!S_ISREG(existing.st_mode)) {
        place = {path, 0, true, -1};
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(error);
    place = {resolved, static_cast<mode_t>(existing.st_mode & 07777), false, -1};
    free(resolved);
    return true;
}

pending_output::pending_output(const std::string& target, mode_t final_mode, const std::vector<uint8_t>& content)
    : destination(target), mode(final_mode)
{
    const std::string folder = folder_of(target);
    const std::string pattern = folder + "/.vgaview-XXXXXX";
    if (pattern.size() >= sizeof temporary_path) {
        failure = strerror(ENAMETOOLONG);
        return;
    }
    folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        failure = strerror(errno);
        return;
    }
    handle_ending_signals();
    // Past a file size limit a write fails with EFBIG, reported, rather than killing the
    // program with the temporary file still there.
    signal(SIGXFSZ, SIG_IGN);
    memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
    // A file without a name, where the filesystem makes one and a name can be given to it
    // later through /proc: whatever ends the program, even SIGKILL, leaves nothing behind.
    // Elsewhere a file under a temporary name, which the ending signals' handler removes.
    if (access(descriptor_folder, X_OK) == 0) fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const signals_held held;
        fd = mkostemp(temporary_path, O_CLOEXEC);
        if (fd < 0) {
            failure = strerror(errno);
            return;
        }
        temporary_exists = 1;
        named = true;
    }
    // Whatever the umask, its owner may read it and write it until it is done.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !write_all(fd, content)) failure = strerror(errno);
}

pending_output::~pending_output()
{
    {
        const signals_held held;
        if (fd >= 0) close(fd);
        if (temporary_exists) unlink(temporary_path);
        temporary_exists = 0;
        restore_ending_signals();
    }
    if (folder_fd >= 0) close(folder_fd);
}

std::string pending_output::name_in_folder() const
{
    return named ? base_name_of(temporary_path) : descriptor_folder + std::string("/") + std::to_string(fd);
}

bool pending_output::give_name()
{
    const std::string self = descriptor_folder + std::string("/") + std::to_string(fd);
    // A new file takes its name at once; an existing one is replaced by a rename from a
    // temporary name, which stands for no longer than that.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    const std::string pattern = temporary_path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
        if (!random_name_end(temporary_path + pattern.size() - 6)) return false;
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_path, AT_SYMLINK_FOLLOW) == 0) {
            temporary_exists = 1;
            return rename(temporary_path, destination.c_str()) == 0;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool pending_output::commit()
{
    if (!failure.empty()) return false;
    const signals_held held;
    bool done = fchmod(fd, mode) == 0 && (named ? true : give_name());
    const int close_errno = errno;
    const bool closed = close(fd) == 0;
    fd = -1;
    errno = close_errno;
    if (done && closed && named) done = rename(temporary_path, destination.c_str()) == 0;
    else if (done && !closed) done = false;
    if (!done) {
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
    if (place.in_place) return write_in_place(place, content, error);
    pending_output output(place.target, place.mode, content);
    if (output.commit()) return true;
    error = output.error();
    return false;
}
