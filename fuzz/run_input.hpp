// The input of the viewer's fuzzers, and the file that it holds: a header of four bytes, then
// the file's bytes.
//   byte 0, bits 0-2: the shape of the command tail (see run_input.cpp); bit 3: default palette
//     loading on before the run; bit 4: the file shrinks right after its size is taken.
//   byte 1: the shape's parameter.
//   bytes 2-3: the length the file shrinks to, little-endian, modulo its size + 1.
// The file is held in a memfd and opened by its /proc/self/fd name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "expected_run.hpp"

// A broken rule: says which, and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);
void check(bool holds, const char* what);

struct run_input {
    std::vector<std::string> words;  // the command line after the program's name
    bool name_opens_the_file = false;
    std::vector<uint8_t> file;
    size_t shrink_to = 0;            // file.size() when the file does not shrink
    bool default_palette_loading = false;

    // The words as run_viewer takes them; valid while this input lives.
    std::vector<const char*> argv() const;
};

// The memfd that holds the file, and its name; made at the first input.
struct picture_file {
    int fd = -1;
    std::string name;
};
const picture_file& run_file();

// The run that data asks for, its file written into run_file(); false when data is too short.
bool read_run_input(const uint8_t* data, size_t size, run_input& in);

// The bytes of the file now.
std::vector<uint8_t> file_now(const picture_file& file);

// The descriptor that the next open gives.
int lowest_free_descriptor();

// What expected_run works the run out from: the command tail that the words form, the file,
// and the descriptor that the open is to give, the lowest free one now.
run_inputs model_inputs(const run_input& input);
