// Writing a program's output file so that nothing else is lost on the way.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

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
// permissions, and a new file gets those of the umask. A descriptor that the program was
// started with (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written as it stands, at its
// offset, so that what the shell writes after it follows it. A file that is not a regular one
// (a terminal, a FIFO, a device) is written in place, and never removed.
struct output_place {
    std::string target;
    mode_t mode = 0;
    bool in_place = false;
    int descriptor = -1; // in place, through this inherited descriptor; -1: open target
};
bool place_output(const std::string& path, output_place& place, std::string& error);

// A new file written whole in the folder of target without a name (O_TMPFILE), or where the
// filesystem or a missing /proc allows none, under a temporary name; it takes target's place
// by commit(), once it is complete and, where the caller wants, checked. Until then it may be
// read and written by its owner only; commit() gives it its final mode. A failure leaves the
// old file or nothing, never a part of the new one. No signal, SIGKILL among them, leaves a
// file without a name behind; a temporary name is removed on SIGINT, SIGTERM or SIGHUP. A
// signal that was ignored stays ignored, and the handlers that were there before come back
// once the temporary file is gone.
class pending_output {
public:
    pending_output(const std::string& target, mode_t final_mode, const std::vector<uint8_t>& content);
    // Removes the temporary file unless it has become target.
    ~pending_output();
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;

    // Why the temporary file could not be written or renamed, with the system's reason; empty
    // while all is well.
    const std::string& error() const { return failure; }
    // A name of the temporary file for a check run from within its folder, short enough for
    // the viewer's 80 characters: its descriptor's under /proc, or its name in the folder;
    // and that folder, opened (O_PATH).
    std::string name_in_folder() const;
    int folder() const { return folder_fd; }
    // Gives the file its final mode and renames it to target. False, with error() set, when
    // that fails.
    bool commit();

private:
    // Links the unnamed file to target, through a temporary name where target exists.
    bool give_name();

    std::string destination, failure;
    mode_t mode;
    int fd = -1, folder_fd = -1;
    bool named = false;
};

// Writes content as the output named path, in its place, on failure with the system's reason.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& content, std::string& error);
