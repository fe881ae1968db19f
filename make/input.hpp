// The picture file that vgaview-make reads: opened as a file, never as a URL, a pattern or a
// protocol, and read whole into memory within a bound on its size.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

// The largest picture file that is read, in bytes: an uncompressed picture of the most pixels
// that are read, with room to spare.
inline constexpr size_t max_file_bytes = size_t{128} << 20;

// An input opened for reading: the file named, or standard input for "-" and "/dev/stdin".
class input_file {
public:
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Whether name stands for standard input, which open() takes as it is, unopened.
    static bool names_standard_input(const std::string& name) { return name == "-" || name == "/dev/stdin"; }
    // Opens name; false with the system's reason, or that it is a folder, in error.
    bool open(const std::string& name, std::string& error);
    // The name that it was opened by.
    const std::string& name() const { return opened_name; }
    // What it is (for the check that the output is not the input itself).
    const struct stat& status() const { return file_status; }
    // Reads it whole, up to max_file_bytes: false, with why, when it cannot be read or is
    // larger. A regular file's size is checked before anything is read.
    bool read(std::vector<uint8_t>& bytes, std::string& error);

private:
    int fd = -1;
    std::string opened_name;
    bool owned = false;
    struct stat file_status = {};
};

// A picture file's bytes as one number, which another file's bytes are very unlikely to share.
size_t picture_hash(std::span<const uint8_t> picture_file);
