// How the pollers (window-poll, wayland-poll) time a command: from its start until the screen
// shows the picture.
#pragma once

#include <functional>

// Starts command (argv-like, null-ended) and prints the milliseconds from its start until
// shows() is true, asked over and over. The command is then ended with SIGTERM, and shows()
// asked until it is false, so that the next run starts on an empty screen. Returns the exit
// code: 0 with the time printed, 1 when the picture did not show within 10 s, or the command
// ended before it did, with a line on standard error that begins with poller's name.
int time_to_picture(const char* poller, char** command, const std::function<bool()>& shows);
