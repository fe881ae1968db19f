// The output file, written under a temporary name in its folder and renamed over its name
// only once it is complete and checked: a failure, SIGINT, SIGTERM or SIGHUP on the way leaves
// the old file or nothing, never a part of the new one, and no temporary file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class pending_output {
public:
    // Writes content to a new temporary file beside path; error() tells when that failed.
    pending_output(const std::string& path, const std::vector<uint8_t>& content);
    // Removes the temporary file unless it has become path.
    ~pending_output();
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;

    // Why the temporary file could not be written or renamed, with the system's reason; empty
    // while all is well.
    const std::string& error() const { return failure; }
    // A name of the temporary file that the viewer takes (at most 80 characters, whatever the
    // folder): its descriptor under /proc/self/fd.
    std::string short_name() const;
    // Renames the temporary file to path. False, with error() set, when that fails.
    bool commit();

private:
    std::string target, failure;
    int fd = -1;
};
