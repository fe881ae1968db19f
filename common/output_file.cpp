#include "common/output_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace {

// A name resolves through this many symbolic links at the most, as the kernel's own limit.
constexpr int most_links = 40;

bool fail(std::string& error)
{
    error = strerror(errno);
    return false;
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

mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string refusal_to_write(const std::string& path, const struct stat* input, const output_kind& kind)
{
    struct stat out;
    if (stat(path.c_str(), &out) != 0) return "";
    if (input && input->st_dev == out.st_dev && input->st_ino == out.st_ino) return "it is the input file itself";
    // What is written through a descriptor follows what is there already.
    if (!S_ISREG(out.st_mode) || out.st_size == 0 || named_descriptor(path) >= 0) return "";

    // Opened without waiting, and looked at again: what took the file's place since the stat
    // (a FIFO that nothing writes to would hang the open) is judged as the stat would judge it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be read to see what it is: ") + strerror(errno);
    if (fstat(fd, &out) == 0 && !S_ISREG(out.st_mode)) {
        close(fd);
        return "";
    }
    std::vector<uint8_t> header(kind.header_size);
    ssize_t got;
    do got = pread(fd, header.data(), header.size(), 0);
    while (got < 0 && errno == EINTR);
    const int read_errno = errno;
    close(fd);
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
        place = {end, new_file_mode(), false, -1, false};
        return true;
    }
    if (!S_ISREG(existing.st_mode)) {
        place = {path, 0, true, -1};
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(error);
    place = {resolved, static_cast<mode_t>(existing.st_mode & 07777), false, -1, true};
    free(resolved);
    return true;
}

bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error)
{
    output_place place;
    if (!place_output(path, place, error)) return false;
    if (place.in_place) return write_in_place(place.descriptor, place.target, content, error);
    pending_output output(place.target, place.mode, place.replaces, content);
    if (output.commit()) return true;
    error = output.error();
    return false;
}
