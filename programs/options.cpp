#include "programs/options.hpp"

#include <stdio.h>
#include <string.h>

#include "programs/escaped.hpp"

option_outcome parse_options(int argc, char** argv, const char* program, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const bool help = strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0;
        if (!help && strncmp(word, "--", 2) != 0) return {false, 0, i};
        if (strcmp(word, "--") == 0) return {false, 0, i + 1};
        if (help) {
            fputs(usage, stdout);
            return {true, fflush(stdout) == 0 ? 0 : 1, i};
        }
        if (strcmp(word, "--version") == 0) {
            printf("%s %s\n", program, VGAVIEW_VERSION);
            return {true, fflush(stdout) == 0 ? 0 : 1, i};
        }
        fprintf(stderr, "%s: unknown option \"%s\"\n%s", program, escaped(word).c_str(), usage);
        return {true, 2, i};
    }
    return {false, 0, argc};
}
