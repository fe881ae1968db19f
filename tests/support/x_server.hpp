// Xvfb for the tests of the windows: an X server of its own for each test that needs one.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_runs.hpp"

// Xvfb on a display number that it picks itself (-displayfd), stopped at the end.
class x_server {
public:
    // screen as Xvfb's -screen takes it; more: further words for Xvfb.
    explicit x_server(const std::string& screen = "1024x768x24", const std::vector<std::string>& more = {})
    {
        int numbers[2];
        if (pipe(numbers) != 0) return;
        // Xvfb writes the number of the display that it took to the pipe, once it is ready.
        // -noreset: when its last client goes (a viewer killed), the server would start over,
        // refusing connections for a moment.
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0",
                                         screen,          "-nolisten",  "tcp",                    "-noreset"};
        argv.insert(argv.end(), more.begin(), more.end());
        pid = start(argv);
        close(numbers[1]);
        pollfd ready = {numbers[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&ready, 1, static_cast<int>(patience.count())) == 1 &&
            read(numbers[0], number, sizeof number - 1) > 0)
            display = ":" + std::to_string(atoi(number));
        close(numbers[0]);
    }
    ~x_server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_for(pid, patience);
        }
    }
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    std::string display;  // empty when it did not start

private:
    // How long Xvfb may take to start or to end, on a loaded machine.
    static constexpr std::chrono::milliseconds patience = std::chrono::seconds(60);
    pid_t pid = -1;
};

