// What one run of the viewer must leave behind, worked out from its inputs alone and
// independently of the viewer's code: the name taken from the command tail, the storage, the
// service calls in order, the DAC and the frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline constexpr size_t buffer_bytes = 64000;
inline constexpr size_t longest_name = 80;

// The command tail's characters as MS-DOS forms them (a blank, then the words), and the file
// behind the name when the name is the file's.
struct run_inputs {
    std::string tail;
    bool name_opens_the_file = false;
    std::vector<uint8_t> file;  // as the size is taken
    size_t readable = 0;        // bytes still there when the file is read
    int handle = -1;            // the descriptor that the open is to give
};

struct run_outcome {
    bool name_read = false;     // the tail is not empty
    bool name_fits = false;
    std::string name;
    bool load_succeeds = false;
    bool file_left_open = false;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(buffer_bytes);  // picture_buffer at the end
    bool palette_set = false;
    std::vector<uint8_t> palette;  // 768 six-bit components, when set
    std::vector<uint8_t> pixels;   // what is written from frame offset 0 on
    std::vector<std::string> calls;
};

run_outcome expected_run(const run_inputs& in);
