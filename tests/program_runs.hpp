// Running the built programs from tests: the files to give them, their environment, and
// what they print, each run bounded in time.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

void write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);
// A file that a test needs, such as a picture of tests/pictures/; when it cannot be read, an
// exception that names it fails the test.
bytes fixture(const std::string& path);
std::string read_text(const std::string& path);

// Changes to the environment of a run: "NAME=VALUE" sets NAME, "NAME" removes it.
using environment_changes = std::vector<std::string>;

// Starts argv with standard output to out_fd and standard error to err_fd (/dev/null for -1).
pid_t start(const std::vector<std::string>& argv, const environment_changes& changes = {}, int out_fd = -1,
            int err_fd = -1);

// The return code of child once it has ended, or nothing when it was still running after
// timeout; it is then killed.
std::optional<int> wait_for(pid_t child, std::chrono::milliseconds timeout);

struct program_output {
    std::optional<int> code;  // nothing: killed after the time ran out
    std::string out, err;
};

program_output run(const std::vector<std::string>& argv, const environment_changes& changes = {},
                   std::chrono::milliseconds timeout = 10s);

// A picture file: FORM, BMHD, a CMAP of the given colours (red, green, blue, 8 bits each),
// then a BODY chunk of body_length bytes holding packed.
bytes picture_file(const bytes& colour_map, const bytes& packed, uint32_t body_length);

// The colour map of the tests' pictures: colour i is (i, 255 - i, 4i).
bytes test_colour_map();

// A fresh folder under /tmp that every user may enter and write to (for runs as another
// user), removed with everything in it at the end.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::string path(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};
