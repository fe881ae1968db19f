// Writing a program's output file so that nothing else is lost on the way.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// Why path must not be written, or empty when it may be: it is the file input under any name
// (the same file through a symbolic or a hard link too), or an existing regular file that is
// neither empty nor begins with signature, so not an earlier output of the kind that is
// written (kind: "a PNG", say).
std::string refusal_to_write(const std::string& path, const std::string& input, std::string_view signature,
                             const char* kind);

// Where an output named path goes. Through symbolic links, the file that they name is replaced
// and the links are kept; it keeps its permissions, and a new file gets those of the umask. A
// file that is not a regular one (a terminal, a FIFO, a device) is written in place, as it
// stands, and never removed.
struct output_place {
    std::string target;
    mode_t mode = 0;
    bool in_place = false;
};
bool place_output(const std::string& path, output_place& place, std::string& error);

// A new file written whole under a temporary name in the folder of target, and renamed over
// target by commit(), once it is complete and, where the caller wants, checked. A failure, or
// SIGINT, SIGTERM or SIGHUP on the way, leaves the old file or nothing, never a part of the
// new one, and no temporary file.
class pending_output {
public:
    pending_output(const std::string& target, mode_t mode, const std::vector<uint8_t>& content);
    // Removes the temporary file unless it has become target.
    ~pending_output();
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;

    // Why the temporary file could not be written or renamed, with the system's reason; empty
    // while all is well.
    const std::string& error() const { return failure; }
    // A name of the temporary file short enough for the viewer (at most 80 characters,
    // whatever the folder): its descriptor under /proc/self/fd.
    std::string short_name() const;
    // Renames the temporary file to target. False, with error() set, when that fails.
    bool commit();

private:
    std::string destination, failure;
    int fd = -1;
};

// Writes content as the output named path, in its place, on failure with the system's reason.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error);
