#include "make/output_folder.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "make/dos_names.hpp"
#include "make/iff.hpp"
#include "make/input.hpp"

namespace {

namespace fs = std::filesystem;

// path made whole with the links of its folders resolved, where it is there; else only whole.
fs::path resolved(const fs::path& path)
{
    const fs::path given = path.empty() ? fs::path(".") : path;
    std::error_code error;
    const fs::path real = fs::canonical(given, error);
    if (!error) return real;
    const fs::path whole = fs::absolute(given, error);
    return error ? given : whole.lexically_normal();
}

bool failed(std::string& error, const std::string& what, const std::string& folder)
{
    const int why = errno;
    error = what + " \"" + escaped(folder) + "\": " + strerror(why);
    return false;
}

} // namespace

std::string source_seen_from(const std::string& picture, const std::string& folder)
{
    if (input_file::names_standard_input(picture)) return "-";
    const fs::path given(picture);
    // The picture's own name is kept, a link or not: it is what the user named.
    const std::string seen =
        (resolved(given.parent_path()) / given.filename()).lexically_relative(resolved(folder)).string();
    // Where the working folder cannot be known, the picture as named.
    if (seen.empty()) return picture;
    return seen == "-" ? "./-" : seen;
}

output_folder::~output_folder()
{
    if (fd >= 0) close(fd);
}

bool output_folder::open(const std::string& path, std::string& error)
{
    folder = path;
    const auto open_it = [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
    fd = open_it();
    if (fd < 0 && errno == ENOENT) {
        // One level, as mkdir makes it, with the permissions that the umask leaves.
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return failed(error, "cannot make the folder", path);
        fd = open_it();
    }
    if (fd < 0) return failed(error, "cannot write to", path);
    if (!list()) return failed(error, "cannot read the folder", path);
    // Read once, before other threads start (new_file_mode()).
    new_file_mode = ::new_file_mode();
    return true;
}

bool output_folder::list()
{
    const int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* const names = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!names) {
        if (listed >= 0) close(listed);
        return false;
    }
    // The copy of the descriptor shares its place in the folder with the one before.
    rewinddir(names);
    entries.clear();
    while (const dirent* entry = readdir(names)) entries[dos_upper_case(entry->d_name)].push_back(entry->d_name);
    closedir(names);
    return true;
}

std::string output_folder::path_of(const std::string& name) const
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool output_folder::holds(const std::string& name) const
{
    struct stat status;
    return fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

folder_name output_folder::name_for(const std::string& picture, const std::string& source,
                                    const std::vector<struct stat>& inputs, std::string& why_renamed)
{
    why_renamed.clear();
    bool first = true;
    folder_name chosen;
    const std::string name = dos_name_for(picture, [&](const std::string& candidate) {
        const bool own_name = first;
        first = false;
        // A name given earlier in the run tells itself, in the line of that picture.
        if (given.count(candidate)) return false;
        std::string why_not;
        if (usable(candidate, source, inputs, chosen, why_not)) return true;
        if (own_name) why_renamed = why_not;
        return false;
    });
    if (name.empty()) return {};
    given.insert(name);
    return chosen;
}

bool output_folder::usable(const std::string& name, const std::string& source, const std::vector<struct stat>& inputs,
                           folder_name& chosen, std::string& why_not)
{
    // The entries that MS-DOS takes for this name, in any case. Where the name finds a file
    // that the listing does not hold, it has come since or, on a filesystem that ignores case
    // (FAT, exFAT), it is a listed entry in another case: the folder is listed again to tell.
    const auto listed = [&] {
        const auto found = entries.find(name);
        return found == entries.end() ? std::vector<std::string>{} : found->second;
    };
    std::vector<std::string> names = listed();
    if (std::find(names.begin(), names.end(), name) == names.end() && holds(name)) {
        if (!list()) {
            why_not = "the folder cannot be read: " + std::string(strerror(errno));
            return false;
        }
        names = listed();
    }
    // Those that are there now.
    std::vector<std::pair<std::string, struct stat>> there;
    for (const std::string& other : names) {
        struct stat status;
        if (fstatat(fd, other.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            there.emplace_back(other, status);
        else if (errno != ENOENT) {
            why_not = other + " cannot be looked at: " + strerror(errno);
            return false;
        }
    }
    if (there.empty()) {
        chosen = {name, false, new_file_mode};
        return true;
    }
    for (const auto& [other, status] : there)
        if (!replaceable(other, status, source, inputs, why_not)) return false;
    if (there.size() > 1) {
        why_not = there[0].first + " and " + there[1].first + " are both there";
        return false;
    }
    chosen = {there.front().first, true, static_cast<mode_t>(there.front().second.st_mode & 07777)};
    return true;
}

bool output_folder::replaceable(const std::string& name, const struct stat& status, const std::string& source,
                                const std::vector<struct stat>& inputs, std::string& why_not) const
{
    const auto refused = [&](const std::string& why) {
        why_not = name + " " + why;
        return false;
    };
    if (S_ISLNK(status.st_mode)) return refused("is a symbolic link");
    if (S_ISDIR(status.st_mode)) return refused("is a folder");
    if (!S_ISREG(status.st_mode)) return refused("is not a regular file");
    if (std::any_of(inputs.begin(), inputs.end(), [&](const struct stat& input) {
            return input.st_dev == status.st_dev && input.st_ino == status.st_ino;
        }))
        return refused("is one of the pictures that this run reads");
    // A file that vgaview-make made fits the viewer's buffer.
    if (status.st_size > off_t{picture_buffer_size}) return refused("was not made by vgaview-make");
    std::vector<uint8_t> start(picture_buffer_size);
    const int file = openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    ssize_t got = -1;
    if (file >= 0) {
        do got = pread(file, start.data(), start.size(), 0);
        while (got < 0 && errno == EINTR);
    }
    const int read_error = errno;
    if (file >= 0) close(file);
    if (got < 0) return refused(std::string("cannot be read: ") + strerror(read_error));
    start.resize(static_cast<size_t>(got));
    const auto made = made_from(start);
    if (!made) return refused("was not made by vgaview-make");
    if (*made != source) return refused("was made from " + escaped(*made));
    return true;
}
