// The independent programs that some tests hold the screens against: ffmpeg, netpbm and
// ImageMagick. A test that needs one skips, saying why, where it is not installed or the
// build turned these tests off (VGAVIEW_ORACLE_TESTS=OFF).
#pragma once

#include <unistd.h>

#include <initializer_list>
#include <string>

// Why the programs cannot serve, or empty when they all can.
inline std::string oracles_missing(std::initializer_list<const char*> programs)
{
#ifdef VGAVIEW_NO_ORACLE_TESTS
    (void)programs;
    return "the tests against other programs are turned off (VGAVIEW_ORACLE_TESTS=OFF)";
#else
    for (const char* program : programs)
        if (access(program, X_OK) != 0) return std::string(program) + " is not installed";
    return "";
#endif
}

// Skips the test unless every one of the programs is there.
#define SKIP_WITHOUT_ORACLES(...)                                                                  \
    do {                                                                                           \
        if (const std::string missing = oracles_missing({__VA_ARGS__}); !missing.empty())         \
            GTEST_SKIP() << missing;                                                               \
    } while (false)
