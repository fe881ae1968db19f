// Writing a program's output file so that nothing else is lost on the way.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

// Why path must not be written, or empty when it may be: it is the file input under any name
// (the same file through a symbolic or a hard link too), or an existing regular file that is
// neither empty nor begins with signature, so not an earlier output of the kind that is
// written (kind: "a PNG", say).
std::string refusal_to_write(const std::string& path, const std::string& input, std::string_view signature,
                             const char* kind);

// Writes content as the file at path, on failure with the system's reason. A regular file
// (or nothing yet) at path is written under a temporary name in the same folder, then renamed
// over it: a failure, or SIGINT, SIGTERM or SIGHUP on the way, leaves the old file or nothing,
// never a part of the new one, and removes the temporary file. A file that is not a regular
// one (a terminal, a FIFO, a device) is written in place and never removed. Through a
// symbolic link, the file that it names is replaced and the link kept.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error);
