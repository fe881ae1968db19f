// Where a program's output file goes, and whether it may go there, so that nothing else is
// lost on the way. How its bytes get there is output_file_writing.hpp's.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/output_file_writing.hpp"

// What the files that a program writes look like at their start, so that an existing file is
// replaced only when it is one of them: an earlier output of the same program.
struct output_kind {
    size_t header_size;                      // the bytes that tell such a file
    bool (*is_own)(const uint8_t* header);   // whether a file that starts with them is one
    const char* description;                 // "a screen that vgaview-snap wrote", say
    const char* advice;                      // how to go on when a file is refused
};

// Why path must not be written, or empty when it may be: it is the input (given by its
// stat(), or null where there is none) under any name, through a symbolic or a hard link
// too; or it is an existing regular file that is neither empty nor of kind.
std::string refusal_to_write(const std::string& path, const struct stat* input, const output_kind& kind);

// Where an output named path goes. Through symbolic links, the file that they name is replaced
// or, where a link names no file yet, made; the links are kept. An existing file keeps its
// permissions, and a new file gets those of the umask. An open descriptor named as one
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written as it stands, at its
// offset, so that what the shell writes after it follows it. A file that is not a regular one
// (a terminal, a FIFO, a device) is written in place, and never removed.
struct output_place {
    std::string target;
    mode_t mode = 0;
    bool in_place = false;
    int descriptor = -1;  // in place, through this descriptor; -1: open target
    bool replaces = false; // target is there, checked; else it is to be made, and nothing replaced
};
bool place_output(const std::string& path, output_place& place, std::string& error);

// The permissions that a new file gets from this process, as the umask leaves them. umask()
// sets the mask while it reads it, so this is called before other threads start.
mode_t new_file_mode();

// Writes content as the output named path, in its place, on failure with the system's reason.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error);
