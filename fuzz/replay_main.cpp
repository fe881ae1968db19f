// A fuzzer's checks without libFuzzer, for ctest: feeds inputs to the LLVMFuzzerTestOneInput
// that it is linked with (fuzz_model_replay's, explanation_fuzz_replay's, ...), one after
// another, each held to that fuzzer's rules. A broken rule aborts, naming the input.
//   PROGRAM FILE|FOLDER...        the files given, and every file of the folders (a README.md
//                                 is text, not an input)
//   PROGRAM --random SEED COUNT   COUNT inputs made from SEED, the same ones on every
//                                 machine; one that breaks a rule is saved as
//                                 PROGRAM-failure in the current folder
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// As libFuzzer does, the initialisation is called where the fuzzer has one.
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using bytes = std::vector<uint8_t>;

// The program's name, for its messages and its failure file; the input being run, for the
// abort's report.
std::string program;
std::string failure_file;
const bytes* current_input = nullptr;
std::string current_label;
bool save_on_abort = false;

void say(const std::string& text)
{
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

void report_abort(int)
{
    // Only async-signal-safe calls here: the checks abort from deep inside a run. The strings
    // are only read.
    say(program);
    say(": the rule above broke on ");
    say(current_label);
    if (save_on_abort && current_input) {
        const int fd = open(failure_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!write(fd, current_input->data(), current_input->size());
            close(fd);
            say("; saved as ");
            say(failure_file);
        }
    }
    (void)!write(STDERR_FILENO, "\n", 1);
    signal(SIGABRT, SIG_DFL);
}

void run_one(const bytes& input, const std::string& label)
{
    current_input = &input;
    current_label = label;
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

bytes read_input(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "%s: cannot read %s\n", program.c_str(), path.c_str());
        exit(1);
    }
    return {std::istreambuf_iterator<char>(file), {}};
}

// The files given and those in the folders given, in name order, so that every run replays
// them alike.
std::vector<std::filesystem::path> inputs_of(char** names, int count)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path name = names[i];
        if (!std::filesystem::is_directory(name)) {
            inputs.push_back(name);
            continue;
        }
        std::vector<std::filesystem::path> in_folder;
        for (const auto& entry : std::filesystem::directory_iterator(name))
            if (entry.is_regular_file() && entry.path().filename() != "README.md") in_folder.push_back(entry.path());
        std::sort(in_folder.begin(), in_folder.end());
        inputs.insert(inputs.end(), in_folder.begin(), in_folder.end());
    }
    return inputs;
}

// Random inputs that reach the viewer's paths: a header of four random bytes, its tail shape
// mostly the file's name, then a file put together from the pieces of a picture (the tags,
// lengths, colour maps, runs) with random bytes among them, of a size near one of the sizes
// that matter (small, the 64,000 bytes of picture_buffer, a little more); now and then a file
// of 64,000 bytes that ends in a tag. The fuzzers of other entries take them as bytes of any
// kind.
class input_maker {
public:
    explicit input_maker(uint32_t seed) : random(seed) {}

    bytes next()
    {
        bytes input = {byte(), byte(), byte(), byte()};
        if (below(2) == 0) input[0] = static_cast<uint8_t>((input[0] & ~7) | 1);
        const bool tag_at_the_end = below(8) == 0;
        const size_t size = tag_at_the_end ? 64000 : file_size();
        while (input.size() < 4 + size) add_piece(input);
        input.resize(4 + size);
        if (tag_at_the_end) {
            // The only one of a tag, in the last four bytes of picture_buffer, where the search ends.
            const char* tag = tags[below(3)];
            const auto file = input.begin() + 4;
            for (auto at = std::search(file, input.end(), tag, tag + 4); at != input.end();
                 at = std::search(at, input.end(), tag, tag + 4))
                *at = '_';
            memcpy(input.data() + input.size() - 4, tag, 4);
        }
        return input;
    }

private:
    uint8_t byte() { return static_cast<uint8_t>(random()); }
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    size_t file_size()
    {
        switch (below(4)) {
        case 0: return below(64);
        case 1: return below(3000);
        case 2: return 64000 - 40 + below(80);
        default: return below(66000 - 4);
        }
    }

    // The three tags first, then broken and overlapping ones.
    static constexpr const char* tags[] = {"BMHD", "CMAP", "BODY", "BMH", "BBMHD", "CMCMAP", "BOD"};

    void add_piece(bytes& input)
    {
        switch (below(8)) {
        case 0:
        case 1: {
            const char* tag = tags[below(std::size(tags))];
            input.insert(input.end(), tag, tag + strlen(tag));
            break;
        }
        case 2: {  // a chunk's length: 768, a small count, or anything
            const uint32_t length = below(3) == 0 ? 768 : below(2) == 0 ? below(300) : static_cast<uint32_t>(random());
            input.insert(input.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
            break;
        }
        case 3: {  // colour map bytes, or any bytes
            const size_t count = below(2) == 0 ? 768 : below(100);
            for (size_t i = 0; i < count; ++i) input.push_back(byte());
            break;
        }
        case 4: {  // ByteRun1 runs: repeats, literals, no-runs
            for (uint32_t run = below(200); run > 0; --run) {
                const uint8_t control = byte();
                input.push_back(control);
                const size_t data = control < 0x80 ? control + 1u : control > 0x80 ? 1 : 0;
                for (size_t i = 0; i < data; ++i) input.push_back(byte());
            }
            break;
        }
        case 5: input.insert(input.end(), below(4000), byte()); break;
        default: input.insert(input.end(), below(16), byte()); break;
        }
    }

    std::mt19937 random;
};

} // namespace

int main(int argc, char** argv)
{
    program = std::filesystem::path(argv[0]).filename().string();
    failure_file = program + "-failure";
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE|FOLDER... | --random SEED COUNT\n", program.c_str());
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    signal(SIGABRT, report_abort);

    if (strcmp(argv[1], "--random") == 0) {
        if (argc != 4) {
            fprintf(stderr, "usage: %s --random SEED COUNT\n", program.c_str());
            return 2;
        }
        const uint32_t seed = static_cast<uint32_t>(std::stoul(argv[2]));
        const unsigned long count = std::stoul(argv[3]);
        save_on_abort = true;
        input_maker maker(seed);
        for (unsigned long i = 0; i < count; ++i) run_one(maker.next(), "random input " + std::to_string(i) + " of seed " + argv[2]);
        printf("%lu random inputs of seed %s: every rule held\n", count, argv[2]);
        return 0;
    }

    const std::vector<std::filesystem::path> inputs = inputs_of(argv + 1, argc - 1);
    if (inputs.empty()) {
        fprintf(stderr, "%s: no inputs to replay\n", program.c_str());
        return 1;
    }
    for (const std::filesystem::path& path : inputs) run_one(read_input(path), path.string());
    printf("%zu inputs: every rule held\n", inputs.size());
    return 0;
}
