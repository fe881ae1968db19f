// vgaview-explain [OPTION] [WORD...]: runs the viewer as "vgaview WORD..." would, on the VGA
// held in memory without showing it, and tells in plain lines what the run did: the name, the
// load, the chunks, the count and the pixels. Everything said comes from what the run did.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "explanation/explanation.hpp"
#include "explanation/run_record.hpp"
#include "platform/hosted/hosted.hpp"
#include "programs/command_lines.hpp"
#include "vga/vga.hpp"

namespace {

// The first bytes of the regular file called name, which tell what kind of file it is; none
// for any other file, whose reading could take what another reader waits for.
std::vector<uint8_t> start_of(const std::string& name)
{
    std::vector<uint8_t> start(file_start_size);
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat file;
    ssize_t got = -1;
    if (fd >= 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) got = pread(fd, start.data(), start.size(), 0);
    if (fd >= 0) close(fd);
    start.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return start;
}

} // namespace

int main(int argc, char** argv)
{
    const option_outcome options = parse_options(argc, argv, explain_command_line);
    if (options.done) return options.exit_code;
    const int word_count = argc - options.first_word;
    const char* const* words = argv + options.first_word;

    run_record record;
    run_recorder recorder(record);
    watch_runs(&recorder);
    run_viewer(word_count, words);
    watch_runs(nullptr);
    if (wants_file_start(record)) record.file_start = start_of(record.open->name);

    for (const std::string& line : explanation(record, command_line_name(word_count, words), memory_vga))
        printf("%s\n", line.c_str());
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("vgaview-explain: cannot write the explanation");
        return 1;
    }
    return 0;
}
