#include "program_runs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

void write_file(const std::string& path, const bytes& content)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

bytes read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

bytes fixture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the fixture " + path);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

pid_t start(const std::vector<std::string>& argv, const environment_changes& changes, int out_fd, int err_fd)
{
    const pid_t child = fork();
    if (child != 0) return child;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
    dup2(err_fd >= 0 ? err_fd : null, STDERR_FILENO);
    for (const std::string& change : changes) {
        const size_t equals = change.find('=');
        if (equals == std::string::npos)
            unsetenv(change.c_str());
        else
            setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

std::optional<int> wait_for(pid_t child, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

program_output run(const std::vector<std::string>& argv, const environment_changes& changes,
                   std::chrono::milliseconds timeout)
{
    char out_path[] = "/tmp/vgaview-out-XXXXXX";
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    program_output done;
    done.code = wait_for(start(argv, changes, out_fd, err_fd), timeout);
    close(out_fd);
    close(err_fd);
    done.out = read_text(out_path);
    done.err = read_text(err_path);
    unlink(out_path);
    unlink(err_path);
    return done;
}

namespace {

void put_chunk_header(bytes& file, const char* tag, uint32_t length)
{
    file.insert(file.end(), tag, tag + 4);
    file.insert(file.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
}

} // namespace

bytes picture_file(const bytes& colour_map, const bytes& packed, uint32_t body_length)
{
    bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    put_chunk_header(file, "BMHD", 20);
    file.insert(file.end(), {1, 64, 0, 200, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 5, 6, 1, 64, 0, 200});
    put_chunk_header(file, "CMAP", static_cast<uint32_t>(colour_map.size()));
    file.insert(file.end(), colour_map.begin(), colour_map.end());
    put_chunk_header(file, "BODY", body_length);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

bytes test_colour_map()
{
    bytes map;
    for (int i = 0; i < 256; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(4 * i)});
    return map;
}

scratch_folder::scratch_folder()
{
    char pattern[] = "/tmp/vgaview-test-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
    chmod(folder.c_str(), 0777);
}

scratch_folder::~scratch_folder()
{
    wait_for(start({"/bin/rm", "-rf", folder}), 10s);
}
