// The whole viewer, run on the test double, with each fault of the file services in turn:
// what it calls after the fault, what it leaves open, and the screen it leaves.
#include <gtest/gtest.h>

#include <string.h>

#include "driver/driver.hpp"
#include "tests/fake_platform.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// A picture that shows when it loads (a colour map, then one repeat run of 7s), padded or cut
// to size bytes.
bytes picture_of(uint32_t size)
{
    bytes file = {'B', 'M', 'H', 'D', 0, 0, 0, 0, 'C', 'M', 'A', 'P', 0, 0, 3, 0};
    file.resize(file.size() + 768, 200);
    file.insert(file.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 2, 0x81, 7});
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

bool is_file_call(const std::string& call)
{
    for (const char* service : {"open", "move", "read", "close"})
        if (call.rfind(service, 0) == 0) return true;
    return false;
}

TEST(viewer_run, every_file_fault_ends_the_run_at_once_on_the_cleared_mode_13h_screen)
{
    for (const uint32_t size : {0u, 1u, 64000u, 65535u, 65536u, 2u * 65536u, 2u * 65536u + 5u}) {
        const std::vector<std::string> whole_run = calls_without_fault(size);
        const bytes file = picture_of(size);
        int file_call = 0;
        for (size_t fault = 0; fault < whole_run.size(); ++fault) {
            if (!is_file_call(whole_run[fault])) continue;
            const bool is_read = whole_run[fault].rfind("read", 0) == 0;
            for (const bool short_read : {false, true}) {
                if (short_read && !is_read) continue;
                SCOPED_TRACE(std::to_string(size) + " bytes, " + (short_read ? "short " : "failed ") + whole_run[fault]);
                reset_fake_platform();
                fake.files["F"] = file;
                (short_read ? fake.short_read : fake.fail_call) = short_read ? 0 : file_call;
                set_command_tail(" F");
                run_viewer_on_fake();

                // The calls up to the fault, then straight to the shutdown.
                std::vector<std::string> expected(whole_run.begin(), whole_run.begin() + static_cast<long>(fault) + 1);
                expected.insert(expected.end(), {"palette loading 00", "terminate 0"});
                EXPECT_EQ(fake.calls, expected);
                EXPECT_EQ(fake.return_code, 0);
                EXPECT_EQ(fake.open_handles.size(), fault == 1 ? 0u : 1u) << "left open for the termination";

                EXPECT_EQ(fake.mode, 0x13);
                EXPECT_TRUE(fake.frame == bytes(0x10000, 0)) << "the frame as the mode set cleared it";
                EXPECT_TRUE(fake.dac == bytes(768, 0xAA)) << "the DAC untouched";
                EXPECT_TRUE(fake.default_palette_loading);

                // What the loader delivered, unconverted: the picture was not shown.
                const size_t delivered = whole_run[fault] == "close 5" ? size : short_read ? size - 1 : 0;
                bytes buffer(picture_buffer_size, 0);
                std::copy(file.begin(), file.begin() + static_cast<long>(delivered), buffer.begin());
                EXPECT_EQ(0, memcmp(picture_buffer, buffer.data(), buffer.size())) << "picture_buffer";
            }
            ++file_call;
        }
    }
}

} // namespace
