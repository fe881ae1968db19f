// The whole viewer, run on the test double, with each fault of the file services in turn:
// what it calls after the fault, what it leaves open, and the screen it leaves.
#include <gtest/gtest.h>

#include <string.h>

#include "picture/picture_buffer.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/iff_fixtures.hpp"

namespace {

// A picture that shows when it loads (a colour map, then one repeat run of 7s), padded or cut
// to size bytes.
bytes picture_of(uint32_t size)
{
    bytes file = iff_chunks({iff_chunk("BMHD", {}), iff_chunk("CMAP", bytes(768, 200)), iff_chunk("BODY", {0x81, 7})});
    file.resize(size, 0x33);
    return file;
}

// The calls of a run without a fault: the mode set, the loader's calls, what showing the
// picture calls, the shutdown.
std::vector<std::string> calls_without_fault(uint32_t size)
{
    std::vector<std::string> calls = {"set mode 13", "open F 02", "move 5 2"};
    if (size <= picture_buffer_size) {
        calls.push_back("move 5 0");
        if (size > 0) calls.push_back("read 5 " + std::to_string(size));
        calls.push_back("close 5");
        if (size == picture_buffer_size) calls.insert(calls.end(), {"set dac 0 256", "frame 0 128"});
    }
    calls.insert(calls.end(), {"palette loading 00", "terminate 0"});
    return calls;
}

TEST(viewer_run, every_file_fault_ends_the_run_at_once_on_the_cleared_mode_13h_screen)
{
    for (const uint32_t size : {0u, 1u, 64000u, 65535u, 65536u, 2u * 65536u, 2u * 65536u + 5u}) {
        const std::vector<std::string> whole_run = calls_without_fault(size);
        const bytes file = picture_of(size);
        for (const file_fault& fault : file_faults(whole_run)) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + fault.label);
            reset_fake_platform();
            fake.files["F"] = file;
            arm(fault);
            set_command_tail(" F");
            run_viewer_on_fake();

            // The calls up to the fault, then straight to the shutdown.
            std::vector<std::string> expected(whole_run.begin(), whole_run.begin() + static_cast<long>(fault.at) + 1);
            expected.insert(expected.end(), {"palette loading 00", "terminate 0"});
            EXPECT_EQ(fake.calls, expected);
            EXPECT_EQ(fake.return_code, 0);
            EXPECT_EQ(fake.open_handles.size(), fault.at == 1 ? 0u : 1u) << "left open for the termination";

            EXPECT_EQ(fake.mode, 0x13);
            EXPECT_TRUE(fake.frame == bytes(0x10000, 0)) << "the frame as the mode set cleared it";
            EXPECT_TRUE(fake.dac == bytes(768, 0xAA)) << "the DAC untouched";
            EXPECT_TRUE(fake.default_palette_loading);

            // What the loader delivered, unconverted: the picture was not shown. A run reads
            // at most one piece, in one read.
            const size_t delivered = whole_run[fault.at] == "close 5" ? size : fault.short_read ? size - 1 : 0;
            bytes buffer(picture_buffer_size, 0);
            std::copy(file.begin(), file.begin() + static_cast<long>(delivered), buffer.begin());
            EXPECT_EQ(0, memcmp(picture_buffer, buffer.data(), buffer.size())) << "picture_buffer";
        }
    }
}

} // namespace
