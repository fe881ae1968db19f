#include "common/output_file_writing.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a descriptor has a name: an unnamed temporary file is linked into its folder by it.
constexpr char descriptor_folder[] = "/proc/self/fd";
// The temporary name's pattern in the folder; its six X's become random letters and digits.
constexpr char temporary_pattern[] = "/.vgaview-XXXXXX";
constexpr size_t random_letters = 6;

bool write_all(int fd, const std::vector<uint8_t>& content)
{
    // Past a file size limit, the write fails with EFBIG, told, rather than SIGXFSZ ending the run.
    const signal_ignored size_limit(SIGXFSZ);
    for (size_t done = 0; done < content.size();) {
        const ssize_t put = write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        // A write that takes nothing, and would take nothing again, as a full device's.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The six X's at end made six random letters or digits, as mkstemp makes them: a name for a
// link, which mkstemp cannot give, as it makes the file itself.
bool random_name_end(char* end)
{
    constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[random_letters];
    if (getentropy(random, sizeof random) != 0) return false;
    for (size_t i = 0; i < random_letters; ++i) end[i] = characters[random[i] % (sizeof characters - 1)];
    return true;
}

std::string base_name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string descriptor_name(int fd)
{
    return descriptor_folder + std::string("/") + std::to_string(fd);
}

// Gives the file that this output made mode. A filesystem that holds no such modes (FAT, many
// FUSE ones) refuses with EPERM where a bit that it cannot hold would change, with ENOSYS or
// EOPNOTSUPP where it has no chmod at all: the file then has the modes that the mount gives
// every file, and that is no failure.
bool set_mode(int fd, mode_t mode)
{
    return fchmod(fd, mode) == 0 || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
}

// Whether a link() that failed so means that the filesystem makes no hard links (FAT, many
// FUSE ones), or none more to this file.
bool no_hard_links()
{
    return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK;
}

} // namespace

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_in_place(int descriptor, const std::string& target, const std::vector<uint8_t>& content,
                    std::string& error)
{
    const auto fail = [&] {
        error = strerror(errno);
        return false;
    };
    if (descriptor >= 0) return write_all(descriptor, content) || fail();
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    if (!write_all(fd, content)) {
        const int reason = errno;
        close(fd);
        errno = reason;
        return fail();
    }
    return close(fd) == 0 || fail();
}

pending_output::pending_output(const std::string& target, mode_t final_mode, bool replace,
                               const std::vector<uint8_t>& content)
    : destination(target), mode(final_mode), replacing(replace)
{
    const std::string folder = folder_of(target);
    if (folder.size() + sizeof temporary_pattern > PATH_MAX) {
        errno = ENAMETOOLONG;
        failed();
        return;
    }
    folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        failed();
        return;
    }
    // A file without a name, where the filesystem makes one and a name can be given to it
    // later through /proc: whatever ends the program, even SIGKILL, leaves nothing behind.
    // Elsewhere a file under a temporary name, which the clean-up of an ending signal removes.
    if (access(descriptor_folder, X_OK) == 0) fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const signals_held held;
        std::string name = folder + temporary_pattern;
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            failed();
            return;
        }
        temporary_path = std::move(name);
        temporary_exists = 1;
        named = true;
    }
    // Whatever the umask, its owner may read it and write it until it is done.
    if (!set_mode(fd, S_IRUSR | S_IWUSR) || !write_all(fd, content)) failed();
}

pending_output::~pending_output()
{
    {
        const signals_held held;
        if (fd >= 0) close(fd);
        remove_temporary(this);
        temporary_exists = 0;
    }
    if (folder_fd >= 0) close(folder_fd);
}

void pending_output::remove_temporary(void* output)
{
    const pending_output& self = *static_cast<const pending_output*>(output);
    if (self.temporary_exists) unlink(self.temporary_path.c_str());
}

bool pending_output::failed()
{
    failure = strerror(errno);
    return false;
}

std::string pending_output::name_in_folder() const
{
    return named ? base_name_of(temporary_path) : descriptor_name(fd);
}

bool pending_output::give_name()
{
    const std::string self = descriptor_name(fd);
    // A new file takes its name at once, and never one that came meanwhile; an existing one
    // is replaced by a rename from a temporary name, which stands for no longer than that.
    if (!replacing) return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0;
    std::string name = folder_of(destination) + temporary_pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!random_name_end(name.data() + name.size() - random_letters)) return false;
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_path = name;
            temporary_exists = 1;
            return rename_temporary();
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool pending_output::rename_temporary()
{
    if (replacing) return rename(temporary_path.c_str(), destination.c_str()) == 0;
    if (renameat2(AT_FDCWD, temporary_path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A filesystem whose rename cannot refuse (NFS, 9p, many FUSE ones) says EINVAL; a hard
    // link refuses an existing name there, and then the temporary name goes.
    if (errno != EINVAL) return false;
    if (link(temporary_path.c_str(), destination.c_str()) == 0) {
        unlink(temporary_path.c_str());
        return true;
    }
    if (!no_hard_links()) return false;
    // Without either (FAT, many FUSE filesystems), the name is taken first by an empty file of
    // this output's own, made only where no file is (O_EXCL holds on every filesystem), and the
    // temporary file is renamed over that one: a failure between leaves that empty file at
    // most, never a file that came meanwhile replaced.
    const int placeholder = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (placeholder < 0) return false;
    // Nothing was written through it, so its close has nothing to tell.
    close(placeholder);
    return rename(temporary_path.c_str(), destination.c_str()) == 0;
}

bool pending_output::commit()
{
    if (!failure.empty()) return false;
    // Checked before it takes the place of a file that is there: what a failing disk loses
    // then is the new file, never the old one.
    if (!set_mode(fd, mode) || (replacing && fsync(fd) != 0)) return failed();
    if (named) {
        // The close comes before the rename, so that its error is told while the old file
        // is still there.
        const int closing = close(fd);
        fd = -1;
        if (closing != 0) return failed();
        const signals_held held;
        if (!rename_temporary()) return failed();
        temporary_exists = 0;
        return true;
    }
    {
        const signals_held held;
        if (!give_name()) return failed();
        temporary_exists = 0;
    }
    // The file has its place: a failing close can no longer take it back, so it fails nothing.
    close(fd);
    fd = -1;
    return true;
}
