// The whole-file loader: its calls, its faults, and where the bytes land.
#include <gtest/gtest.h>

#include "loader/load_file.hpp"
#include "tests/support/fake_platform.hpp"

namespace {

constexpr uint32_t piece = 0x10000;
constexpr uint8_t untouched = 0xEE;

std::vector<uint8_t> file_of(uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The calls of a load that succeeds: two reads for each full piece, one for the remainder.
// The fake gives out handles from 5 on.
std::vector<std::string> calls_for(uint32_t size, int handle = 5)
{
    const std::string h = " " + std::to_string(handle);
    std::vector<std::string> calls = {"open F 02", "move" + h + " 2", "move" + h + " 0"};
    for (uint32_t p = 0; p < size / piece; ++p) calls.insert(calls.end(), 2, "read" + h + " 32768");
    if (size % piece) calls.push_back("read" + h + " " + std::to_string(size % piece));
    calls.push_back("close" + h);
    return calls;
}

struct load {
    std::vector<uint8_t> destination;
    bool result;
};

load run_load(uint32_t size, uint32_t room)
{
    fake.files["F"] = file_of(size);
    load done{std::vector<uint8_t>(room + 16, untouched), false};
    done.result = load_file("F", done.destination.data(), room);
    return done;
}

const uint32_t sizes[] = {0, 1, 64000, 65535, piece, 2 * piece, 2 * piece + 5};

TEST(load_file, reads_every_size_whole_in_reads_of_at_most_65535)
{
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        reset_fake_platform();
        const load done = run_load(size, 3 * piece);
        EXPECT_TRUE(done.result);
        EXPECT_EQ(fake.calls, calls_for(size));
        EXPECT_TRUE(fake.open_handles.empty());
        const std::vector<uint8_t> expected = file_of(size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), done.destination.begin()));
        EXPECT_EQ(done.destination[size], untouched) << "nothing behind the file";
    }
}

// Each file service call fails in turn, then each read delivers one byte short: the load
// fails, makes no call after the fault, leaves the file open past the open, and keeps what
// the reads before the fault delivered.
TEST(load_file, every_fault_ends_the_load_at_once)
{
    for (const uint32_t size : sizes) {
        const std::vector<std::string> calls = calls_for(size);
        const std::vector<uint8_t> content = file_of(size);
        for (const file_fault& fault : file_faults(calls)) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + fault.label);
            reset_fake_platform();
            arm(fault);
            const load done = run_load(size, 3 * piece);

            EXPECT_FALSE(done.result);
            EXPECT_EQ(fake.calls, std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(fault.at) + 1));
            EXPECT_EQ(fake.open_handles.size(), fault.at == 0 ? 0u : 1u);
            // A failed read delivers nothing here; a short one all but its last byte.
            uint32_t delivered = 0;
            for (size_t c = 0; c < fault.at; ++c)
                if (calls[c].rfind("read", 0) == 0) delivered += std::stoul(calls[c].substr(7));
            if (fault.short_read) delivered += std::stoul(calls[fault.at].substr(7)) - 1;
            if (calls[fault.at] == "close 5") {
                EXPECT_EQ(delivered, size) << "every byte is in";
            }
            EXPECT_TRUE(std::equal(content.begin(), content.begin() + delivered, done.destination.begin()));
            EXPECT_EQ(done.destination[delivered], untouched);
        }
    }
}

TEST(load_file, missing_file_fails_and_leaves_no_file_open)
{
    reset_fake_platform();
    std::vector<uint8_t> destination(16, untouched);
    EXPECT_FALSE(load_file("NONE", destination.data(), 16));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"open NONE 02"});
    EXPECT_TRUE(fake.open_handles.empty());
    EXPECT_EQ(destination, std::vector<uint8_t>(16, untouched));
}

TEST(load_file, file_larger_than_the_room_fails_before_any_read)
{
    for (const uint32_t room : {0u, 64000u}) {
        reset_fake_platform();
        const load done = run_load(room + 1, room);
        EXPECT_FALSE(done.result);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"open F 02", "move 5 2"}));
        EXPECT_EQ(done.destination, std::vector<uint8_t>(room + 16, untouched));
    }
    reset_fake_platform();
    EXPECT_TRUE(run_load(64000, 64000).result) << "a file that fills the room exactly";
}

// The loader keeps its working values between its steps; one load must not leave them to the
// next. Each pair of sizes: the second file lands whole at its own destination, in its own
// reads, after a first load that succeeded or one that failed midway.
TEST(load_file, a_load_starts_afresh_after_another)
{
    const std::pair<uint32_t, uint32_t> pairs[] = {{2 * piece + 5, 10}, {10, 2 * piece + 5}, {piece, 0}, {2 * piece, piece + 3}};
    for (const auto& [first, second] : pairs) {
        for (const bool first_fails : {false, true}) {
            SCOPED_TRACE(std::to_string(first) + (first_fails ? " bytes, its last read failing, then " : " bytes, then ") +
                         std::to_string(second));
            reset_fake_platform();
            const std::vector<std::string> first_calls = calls_for(first);
            if (first_fails) fake.fail_call = static_cast<int>(first_calls.size()) - 2;
            EXPECT_EQ(run_load(first, 3 * piece).result, !first_fails);

            fake.fail_call = -1;
            fake.calls.clear();
            fake.files["F"] = file_of(second);
            std::vector<uint8_t> destination(second + 16, untouched);
            EXPECT_TRUE(load_file("F", destination.data(), second));

            EXPECT_EQ(fake.calls, calls_for(second, 6));
            const std::vector<uint8_t> expected = file_of(second);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
            EXPECT_EQ(destination[second], untouched) << "nothing behind the file";
        }
    }
}

} // namespace
