// The hosted machine behind the MS-DOS services: the viewer's run as a step of the process,
// its files those of the file system. The video services are the VGA held in memory (vga/),
// and each service call is told to service_watcher (platform/observer.hpp).
#pragma once

#include <string>

// The folder in which the runs that follow find the names that do not start at the root, as
// MS-DOS's current directory: an open descriptor of it, or AT_FDCWD (as at the start) for the
// process's working folder, which is never changed.
void set_current_folder(int folder);

// Closes the files that the run opened and left open, as MS-DOS does at a termination.
void close_files_left_open();

// The name that the command line "VGAVIEW word ..." gives the viewer: the words joined by
// single blanks, as MS-DOS puts them in the command tail after its first blank.
std::string command_line_name(int word_count, const char* const* words);

// Runs the viewer as MS-DOS would run it with the command line "VGAVIEW word ...": loads the
// program (its storage cleared), forms the command tail from the words, calls viewer_main and
// returns the code that it terminated with. The VGA keeps what earlier runs left. A carriage
// return ends a command tail, so no tail holds a name with one inside: such a command line
// reaches the viewer as a name that does not fit, and nothing is opened.
int run_viewer(int word_count, const char* const* words);
