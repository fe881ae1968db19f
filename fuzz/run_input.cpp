#include "run_input.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>

#include "platform/hosted/hosted.hpp"

namespace {

constexpr size_t header_size = 4;

// Input bytes as a word, which cannot hold a zero byte. A name made of input bytes starts
// with absent_prefix and holds no slash, so that it names no file.
constexpr char absent_prefix[] = "vgaview-fuzz-absent-";

std::string word_from(const uint8_t* bytes, size_t size, bool as_name)
{
    std::string word(reinterpret_cast<const char*>(bytes), size);
    for (char& c : word)
        if (c == 0 || (as_name && c == '/')) c = '_';
    return as_name ? absent_prefix + word : word;
}

struct tail_choice {
    std::vector<std::string> words;
    size_t raw_bytes = 0;  // input bytes that the tail took
};

// The command line's words after the program's name, by shape:
//   0 none; 1 the file's name; 2 the name padded with slashes to 78 + param % 6 characters;
//   3 a blank ahead of the name; 4 the name split into two words; 5 the name, a carriage
//   return and param % 64 bytes of the input (a name that does not fit); 6 param % 64 bytes of the input as a name;
//   7 a blank behind the name.
tail_choice tail_words(const std::string& file_name, uint8_t shape, uint8_t param, const uint8_t* rest,
                       size_t rest_size)
{
    tail_choice t;
    switch (shape) {
    case 0: break;
    case 1: t.words = {file_name}; break;
    case 2: {
        const size_t length = 78 + param % 6;
        const size_t slash = file_name.rfind('/');
        std::string padded = file_name;
        padded.insert(slash, length - std::min(length, file_name.size()), '/');
        t.words = {padded};
        break;
    }
    case 3: t.words = {"", file_name}; break;
    case 4: {
        const size_t cut = param % file_name.size();
        t.words = {file_name.substr(0, cut), file_name.substr(cut)};
        break;
    }
    case 5:
        t.raw_bytes = std::min<size_t>(param % 64, rest_size);
        t.words = {file_name + "\r" + word_from(rest, t.raw_bytes, false)};
        break;
    case 6:
        t.raw_bytes = std::min<size_t>(param % 64, rest_size);
        t.words = {word_from(rest, t.raw_bytes, true)};
        break;
    default: t.words = {file_name, ""}; break;
    }
    return t;
}

} // namespace

void fail(const char* what)
{
    fprintf(stderr, "vgaview fuzz: %s\n", what);
    abort();
}

void check(bool holds, const char* what)
{
    if (!holds) fail(what);
}

const picture_file& run_file()
{
    static const picture_file file = [] {
        picture_file made;
        made.fd = memfd_create("picture", 0);
        if (made.fd < 0) fail("memfd_create");
        made.name = "/proc/self/fd/" + std::to_string(made.fd);
        return made;
    }();
    return file;
}

bool read_run_input(const uint8_t* data, size_t size, run_input& in)
{
    const picture_file& file = run_file();
    if (size < header_size) return false;
    const uint8_t shape = data[0] & 7;
    const bool shrinks = data[0] & 16;
    const tail_choice tail = tail_words(file.name, shape, data[1], data + header_size, size - header_size);
    in.words = tail.words;
    in.name_opens_the_file = shape == 1 || shape == 2;
    in.file.assign(data + header_size + tail.raw_bytes, data + size);
    in.shrink_to = shrinks ? (data[2] | data[3] << 8) % (in.file.size() + 1) : in.file.size();
    in.default_palette_loading = data[0] & 8;
    if (ftruncate(file.fd, 0) != 0 ||
        pwrite(file.fd, in.file.data(), in.file.size(), 0) != static_cast<ssize_t>(in.file.size()))
        fail("writing the file");
    return true;
}

std::vector<uint8_t> file_now(const picture_file& file)
{
    struct stat s = {};
    check(fstat(file.fd, &s) == 0, "fstat of the file");
    std::vector<uint8_t> content(static_cast<size_t>(s.st_size));
    check(pread(file.fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()), "pread");
    return content;
}

std::vector<const char*> run_input::argv() const
{
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    return pointers;
}

int lowest_free_descriptor()
{
    const int fd = open("/dev/null", O_RDONLY);
    check(fd >= 0, "no descriptor free");
    close(fd);
    return fd;
}

run_inputs model_inputs(const run_input& input)
{
    const std::vector<const char*> pointers = input.argv();
    run_inputs in;
    in.tail = pointers.empty() ? "" : " " + command_line_name(static_cast<int>(pointers.size()), pointers.data());
    in.name_opens_the_file = input.name_opens_the_file;
    in.file = input.file;
    in.readable = input.shrink_to;
    in.handle = lowest_free_descriptor();
    return in;
}
