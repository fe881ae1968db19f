// sway headless for the tests of what shows on Wayland (vgaview's window, foot): a compositor of
// its own for each test that needs one, with the pixel renderer, so that grim's screenshots
// read what it shows, and a seat without devices.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runs.hpp"

// The argv that runs command as user nobody where the tests run as root: sway refuses to run
// as root, and its clients then run as its user.
inline std::vector<std::string> as_compositor_user(std::vector<std::string> command)
{
    if (geteuid() != 0) return command;
    const std::string id = std::to_string(unprivileged_id);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return command;
}

class headless_sway {
public:
    // An output of output_width x output_height at scale, and the configuration's further
    // lines; sway is waited for until it makes its socket, at most wait.
    headless_sway(int output_width, int output_height, int scale, const std::string& more_config,
                  std::chrono::milliseconds wait = patience)
        : width(output_width * scale), height(output_height * scale)
    {
        // libwayland wants the runtime folder to be the user's alone.
        std::filesystem::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
        if (geteuid() == 0 && chown(runtime.c_str(), unprivileged_id, unprivileged_id) != 0) return;
        const std::string config = folder.path("config");
        std::ofstream(config) << "output HEADLESS-1 resolution " << width << "x" << height << " scale " << scale
                              << "\n"
                              << more_config;
        pid = start(as_compositor_user({"/usr/bin/sway", "-c", config}),
                    {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime, "WAYLAND_DISPLAY", "DISPLAY",
                     "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (socket.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& entry : std::filesystem::directory_iterator(runtime))
                if (entry.is_socket() && entry.path().filename().string().starts_with("wayland-"))
                    socket = entry.path().filename().string();
        }
    }
    ~headless_sway()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        wait_for(pid, patience);
    }
    headless_sway(const headless_sway&) = delete;
    headless_sway& operator=(const headless_sway&) = delete;

    // The environment of a client of this compositor, and of no X display.
    environment_changes client() const
    {
        return {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket, "DISPLAY"};
    }

    // Runs a command of sway's (swaymsg's) through its IPC socket.
    program_output command(const std::string& words) const
    {
        return run(as_compositor_user({"/usr/bin/swaymsg", "-s", ipc_socket(), words}), client(), patience);
    }

    // sway's tree of outputs and windows, as JSON without white space.
    std::string tree() const
    {
        std::string json = run(as_compositor_user({"/usr/bin/swaymsg", "-s", ipc_socket(), "-t", "get_tree", "-r"}),
                               client(), patience)
                               .out;
        std::erase_if(json, [](char c) { return c == ' ' || c == '\n'; });
        return json;
    }

    // The output as red, green, blue bytes, width x height, read with grim; empty where that
    // failed.
    bytes screenshot() const
    {
        const std::string shot = folder.path("shot.png");
        unlink(shot.c_str());
        if (run(as_compositor_user({"/usr/bin/grim", shot}), client(), patience).code != 0) return {};
        const program_output pixels = run({"/usr/bin/convert", shot, "-depth", "8", "rgb:-"}, {}, patience);
        return pixels.code == 0 ? bytes(pixels.out.begin(), pixels.out.end()) : bytes{};
    }

    // The output's size in its own pixels, as grim shoots it.
    const int width, height;
    scratch_folder folder;
    const std::string runtime = folder.path("runtime");
    std::string socket;  // empty when sway did not start

private:
    std::string ipc_socket() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path().string();
        return "";
    }

    // How long sway or a command of its may take, on a loaded machine.
    static constexpr std::chrono::milliseconds patience = std::chrono::seconds(60);
    pid_t pid = -1;
};
