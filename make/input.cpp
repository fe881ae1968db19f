#include "make/input.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

bool fail(std::string& error, std::string why)
{
    error = std::move(why);
    return false;
}

std::string too_large()
{
    return "the file is larger than the " + std::to_string(max_file_bytes >> 20) + " MiB that are read";
}

} // namespace

input_file::~input_file()
{
    if (owned) close(fd);
}

bool input_file::open(const std::string& name, std::string& error)
{
    opened_name = name;
    if (names_standard_input(name)) {
        fd = STDIN_FILENO;
    } else {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail(error, strerror(errno));
        owned = true;
    }
    if (fstat(fd, &file_status) != 0) return fail(error, strerror(errno));
    if (S_ISDIR(file_status.st_mode)) return fail(error, strerror(EISDIR));
    return true;
}

bool input_file::read(std::vector<uint8_t>& bytes, std::string& error)
{
    if (S_ISREG(file_status.st_mode) && static_cast<uint64_t>(file_status.st_size) > max_file_bytes)
        return fail(error, too_large());
    // A regular file is read in one go at its size; a pipe, a terminal or a device grows the
    // buffer as it delivers, up to one byte past the bound, which tells that it is larger.
    size_t capacity = S_ISREG(file_status.st_mode) ? static_cast<size_t>(file_status.st_size) + 1 : 1 << 16;
    bytes.resize(capacity);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_file_bytes) return fail(error, too_large());
            bytes.resize(std::min(bytes.size() * 2, max_file_bytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(error, strerror(errno));
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled > max_file_bytes) return fail(error, too_large());
    bytes.resize(filled);
    if (bytes.empty()) return fail(error, "the file is empty");
    return true;
}

size_t picture_hash(std::span<const uint8_t> picture_file)
{
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(picture_file.data()), picture_file.size()));
}
