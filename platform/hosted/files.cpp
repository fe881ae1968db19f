// The MS-DOS file services over POSIX. A handle is the file descriptor.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dos.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"

namespace {

// The reason that a service failed, 0 when it succeeded.
int reason(bool ok)
{
    return ok ? 0 : errno;
}

// Function 3Dh's access modes, in the low three bits of the mode byte.
constexpr uint8_t access_mask = 0x07;
constexpr int posix_access[] = {O_RDONLY, O_WRONLY, O_RDWR};
// Function 42h's origins: the start, the current position, the end.
constexpr int posix_origin[] = {SEEK_SET, SEEK_CUR, SEEK_END};

// The handles given out and not closed yet.
std::vector<uint16_t> open_handles;
// Where a name that does not start at the root is found, as MS-DOS's current directory.
int current_folder = AT_FDCWD;

// Each failure sets errno, which the observer is told, to its own reason.
bool failure(int error)
{
    errno = error;
    return false;
}

bool open_file(const char* name, uint8_t mode, uint16_t& handle)
{
    const uint8_t access = mode & access_mask;
    // MS-DOS's "invalid access code".
    if (access >= sizeof posix_access / sizeof posix_access[0]) return failure(EINVAL);
    const int fd = openat(current_folder, name, posix_access[access]);
    if (fd < 0) return false;
    // A handle is 16 bits: a descriptor beyond them is as many files open as the handles allow.
    if (fd > UINT16_MAX) {
        close(fd);
        return failure(EMFILE);
    }
    handle = static_cast<uint16_t>(fd);
    return true;
}

bool move_file_pointer(uint16_t handle, uint8_t origin, uint32_t& position)
{
    // MS-DOS's "invalid function" for an origin that it does not know.
    if (origin >= sizeof posix_origin / sizeof posix_origin[0]) return failure(EINVAL);
    const off_t moved = lseek(handle, 0, posix_origin[origin]);
    // MS-DOS positions are 32 bits: a larger file cannot be measured.
    if (moved < 0) return false;
    if (static_cast<uint64_t>(moved) > UINT32_MAX) return failure(EOVERFLOW);
    position = static_cast<uint32_t>(moved);
    return true;
}

bool read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered)
{
    // MS-DOS delivers the whole count unless the file ends first; POSIX may hand it over in
    // parts, so gather them.
    delivered = 0;
    while (delivered < count) {
        const ssize_t got = read(handle, destination + delivered, count - delivered);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        delivered = static_cast<uint16_t>(delivered + got);
    }
    return true;
}

} // namespace

bool dos_open_file(const char* name, uint8_t mode, uint16_t& handle)
{
    const bool ok = open_file(name, mode, handle);
    const int error = reason(ok);
    if (ok) open_handles.push_back(handle);
    if (service_watcher) service_watcher->opened(name, mode, ok, error);
    return ok;
}

bool dos_move_file_pointer(uint16_t handle, uint8_t origin, uint16_t& position_high,
                           uint16_t& position_low)
{
    uint32_t position = 0;
    const bool ok = move_file_pointer(handle, origin, position);
    if (ok) {
        position_high = static_cast<uint16_t>(position >> 16);
        position_low = static_cast<uint16_t>(position);
    }
    if (service_watcher) service_watcher->moved(handle, origin, ok, reason(ok), position);
    return ok;
}

bool dos_read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered)
{
    const bool ok = read_file(handle, destination, count, delivered);
    if (service_watcher) service_watcher->read(handle, destination, count, ok, reason(ok), delivered);
    return ok;
}

bool dos_close_file(uint16_t handle)
{
    // A failed close(2) has released the descriptor all the same.
    const bool ok = close(handle) == 0;
    const int error = reason(ok);
    std::erase(open_handles, handle);
    if (service_watcher) service_watcher->closed(handle, ok, error);
    return ok;
}

void set_current_folder(int folder)
{
    current_folder = folder;
}

void close_files_left_open()
{
    for (const uint16_t handle : open_handles) close(handle);
    open_handles.clear();
}
