#include "stopwatch.hpp"

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

int time_to_picture(const char* poller, char** command, const std::function<bool()>& shows)
{
    using clock_type = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const auto started = clock_type::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    bool shown = false;
    while (!(shown = shows()) && clock_type::now() - started < 10s)
        if (waitpid(child, nullptr, WNOHANG) == child) break;
    const auto elapsed = std::chrono::duration<double, std::milli>(clock_type::now() - started);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    const auto ended = clock_type::now();
    while (shows() && clock_type::now() - ended < 5s) std::this_thread::sleep_for(5ms);
    if (!shown) {
        fprintf(stderr, "%s: %s did not show the picture within 10 s\n", poller, command[0]);
        return 1;
    }
    printf("%.1f\n", elapsed.count());
    return 0;
}
