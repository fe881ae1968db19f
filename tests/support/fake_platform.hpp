// A test double of the platform: files held in memory, a VGA held in memory, and a log of
// every service call. Any one file service call can be made to fail, and any one read to
// deliver one byte short. A DAC or frame write outside the VGA's registers or its 64 KiB
// window, or a frame copy from outside picture_buffer, fails the test and writes nothing.
#pragma once

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct fake_platform {
    std::vector<uint8_t> prefix = std::vector<uint8_t>(256);
    std::map<std::string, std::vector<uint8_t>> files;

    // Counted over the file service calls (open, move, read, close) from 0; -1 for none.
    int fail_call = -1;
    // Counted over the reads from 0; -1 for none.
    int short_read = -1;

    std::vector<std::string> calls;
    std::set<uint16_t> open_handles;

    uint8_t mode = 0x03;
    bool default_palette_loading = true;
    std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0xAA);
    std::vector<uint8_t> frame = std::vector<uint8_t>(0x10000, 0xAA);
    int return_code = -1;

    // Internal: the open files' positions, and the call counters.
    std::map<uint16_t, std::pair<std::string, uint32_t>> positions;
    int file_calls = 0;
    int reads = 0;
};

extern fake_platform fake;

// A new machine, and the viewer's storage as at a program's start.
void reset_fake_platform();

// Puts tail in the program segment prefix as MS-DOS would: its length, its characters, then
// a carriage return.
void set_command_tail(const std::string& tail);

// Runs viewer_main to its termination.
void run_viewer_on_fake();

// The calls logged, keeping only those that begin with prefix.
std::vector<std::string> calls_starting_with(const std::string& prefix);

// A fault of the file services that a run can meet at one of its calls.
struct file_fault {
    size_t at;                   // the index of the call in the run's calls
    bool short_read;             // the read delivers one byte short; else the call fails
    int fail_call = -1;          // what arm() sets fake.fail_call to
    int short_read_number = -1;  // and fake.short_read
    std::string label;           // "failed read 5 64000", "short read 5 64000"
};

// Every fault that a run with these calls meets: each file service call (open, move, read,
// close) failing in turn, and each read delivering one byte short. Other calls are passed over.
std::vector<file_fault> file_faults(const std::vector<std::string>& calls);

// Makes the fake meet fault; after reset_fake_platform, before the run.
void arm(const file_fault& fault);
