// How an output's bytes get to their place: written in place into a file that is not a regular
// one, or into a new file that takes the place of the old one whole, once it is complete.
// Which of the two, and whether a place may be written at all, is output_file.hpp's to say.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/ending_signals.hpp"

// The folder that path names its file in: "." for a bare name.
std::string folder_of(const std::string& path);

// Writes content whole through descriptor, or where that is -1 into the file named target,
// opened for writing as it is (a terminal, a FIFO, a device). False, with the system's reason
// for the call that failed, when a write or the close fails.
bool write_in_place(int descriptor, const std::string& target, const std::vector<uint8_t>& content,
                    std::string& error);

// A new file written whole in the folder of target without a name (O_TMPFILE), or where the
// filesystem or a missing /proc allows none, under a temporary name; it takes target's place
// by commit(), once it is complete and, where the caller wants, checked. Until then it may be
// read and written by its owner only; commit() gives it its final mode (where the filesystem
// holds modes: FAT, many FUSE filesystems do not). A failure leaves the old file or nothing,
// never a part of the new one; a new file on a filesystem that has neither a rename that
// refuses to replace nor hard links takes its name as an empty file first, which a failure of
// the rename that follows leaves. No signal, SIGKILL among them, leaves a file without a name
// behind; a temporary name is removed on an ending signal. Each pending output holds its own
// state, so several may live at once.
class pending_output {
public:
    // With replace false, target is new: a file that appears there meanwhile is not replaced,
    // and commit() fails with EEXIST.
    pending_output(const std::string& target, mode_t final_mode, bool replace, const std::vector<uint8_t>& content);
    // Removes the temporary file unless it has become target.
    ~pending_output();
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;

    // Why the temporary file could not be written or put in place, with the reason of the
    // call that failed; empty while all is well.
    const std::string& error() const { return failure; }
    // A name of the temporary file for a check run from within its folder, short enough for
    // the viewer's 80 characters: its descriptor's under /proc, or its name in the folder;
    // and that folder, opened (O_PATH).
    std::string name_in_folder() const;
    int folder() const { return folder_fd; }
    // Gives the file its final mode and puts it in target's place. The data are checked first:
    // fsync before an existing file is replaced (a new file is not synced: that would double
    // the time of a screenshot, and no old file is lost when its data turn out bad), and a
    // temporary name is closed before its rename. False, with error() set, when a step before
    // the file takes its place fails; once it has its place, the write has succeeded, and a
    // failure of the close that follows is no failure of it.
    bool commit();

private:
    // Links the unnamed file to target, through a temporary name where it replaces one.
    bool give_name();
    // Renames the temporary name to target; a new file never replaces one that came meanwhile.
    bool rename_temporary();
    // Sets error() to the system's reason in errno; false.
    bool failed();
    // Removes the temporary name, if one is there; from the handler of an ending signal too.
    static void remove_temporary(void* output);

    std::string destination, failure;
    // The temporary name while temporary_exists, for the signal handler, which reads it only
    // then: it is changed only while temporary_exists is 0.
    std::string temporary_path;
    volatile sig_atomic_t temporary_exists = 0;
    mode_t mode;
    bool replacing;
    int fd = -1, folder_fd = -1;
    bool named = false;
    const clean_up_on_ending_signal clean_up{remove_temporary, this};
};
