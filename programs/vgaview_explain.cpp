// vgaview-explain [WORD...]: runs the viewer as "vgaview WORD..." would, on the hosted VGA
// without showing it, and tells in plain lines what the run did: the name, the load, the
// chunks, the count and the pixels. Everything said comes from what the run did.
#include <stdio.h>

#include <string>

#include "platform/hosted/hosted.hpp"
#include "programs/explanation.hpp"
#include "programs/run_record.hpp"

int main(int argc, char** argv)
{
    run_record record;
    run_recorder recorder(record);
    hosted_watcher = &recorder;
    step_record = &record;
    run_viewer(argc - 1, argv + 1);
    hosted_watcher = nullptr;
    step_record = nullptr;

    for (const std::string& line : explanation(record, command_line_name(argc - 1, argv + 1), hosted_vga)) printf("%s\n", line.c_str());
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("vgaview-explain: cannot write the explanation");
        return 1;
    }
    return 0;
}
