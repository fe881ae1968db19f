#include "tests/support/fake_platform.hpp"

#include <gtest/gtest.h>

#include <setjmp.h>
#include <string.h>

#include <functional>

#include "picture/picture_buffer.hpp"
#include "platform/dos.hpp"
#include "platform/program.hpp"
#include "tests/support/hex_byte.hpp"
#include "video/video.hpp"

fake_platform fake;

namespace {

jmp_buf termination;

// Counts a file service call; true when it is the one to fail.
bool fails()
{
    return fake.file_calls++ == fake.fail_call;
}

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The frame writes stay in the 64 KiB window, as the viewer's video services promise.
bool in_window(uint16_t offset, uint16_t count)
{
    if (uint32_t{offset} + count <= fake.frame.size()) return true;
    ADD_FAILURE() << "a frame write of " << count << " bytes at " << offset << " runs past the 64 KiB window";
    return false;
}

// The viewer copies to the frame from picture_buffer only.
bool in_picture_buffer(const uint8_t* source, uint16_t count)
{
    const std::less_equal<const uint8_t*> at_or_before;
    if (at_or_before(picture_buffer, source) && at_or_before(source + count, picture_buffer + picture_buffer_size))
        return true;
    ADD_FAILURE() << "a frame copy of " << count << " bytes from outside picture_buffer";
    return false;
}

} // namespace

void reset_fake_platform()
{
    fake = fake_platform();
    clear_viewer_storage();
}

void set_command_tail(const std::string& tail)
{
    fake.prefix.assign(256, 0);
    fake.prefix[0x80] = static_cast<uint8_t>(tail.size());
    memcpy(fake.prefix.data() + 0x81, tail.data(), tail.size());
    fake.prefix[0x81 + tail.size()] = 0x0D;
}

void run_viewer_on_fake()
{
    if (setjmp(termination) == 0) viewer_main();
}

std::vector<std::string> calls_starting_with(const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& call : fake.calls)
        if (starts_with(call, prefix.c_str())) kept.push_back(call);
    return kept;
}

std::vector<file_fault> file_faults(const std::vector<std::string>& calls)
{
    std::vector<file_fault> faults;
    int file_calls = 0;
    int reads = 0;
    for (size_t at = 0; at < calls.size(); ++at) {
        const std::string& call = calls[at];
        const bool is_read = starts_with(call, "read");
        if (!is_read && !starts_with(call, "open") && !starts_with(call, "move") && !starts_with(call, "close"))
            continue;
        faults.push_back({at, false, file_calls, -1, "failed " + call});
        if (is_read) faults.push_back({at, true, -1, reads++, "short " + call});
        ++file_calls;
    }
    return faults;
}

void arm(const file_fault& fault)
{
    fake.fail_call = fault.fail_call;
    fake.short_read = fault.short_read_number;
}

uint8_t dos_prefix_byte(uint8_t offset)
{
    return fake.prefix[offset];
}

bool dos_open_file(const char* name, uint8_t mode, uint16_t& handle)
{
    fake.calls.push_back("open " + std::string(name) + " " + hex_byte(mode));
    if (fails() || fake.files.count(name) == 0) return false;
    handle = static_cast<uint16_t>(5 + fake.positions.size());
    fake.positions[handle] = {name, 0};
    fake.open_handles.insert(handle);
    return true;
}

bool dos_move_file_pointer(uint16_t handle, uint8_t origin, uint16_t& high, uint16_t& low)
{
    fake.calls.push_back("move " + std::to_string(handle) + " " + std::to_string(origin));
    if (fails() || fake.open_handles.count(handle) == 0) return false;
    auto& [name, position] = fake.positions[handle];
    position = origin == 2 ? static_cast<uint32_t>(fake.files[name].size()) : 0;
    high = static_cast<uint16_t>(position >> 16);
    low = static_cast<uint16_t>(position);
    return true;
}

bool dos_read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered)
{
    fake.calls.push_back("read " + std::to_string(handle) + " " + std::to_string(count));
    const bool short_one = fake.reads++ == fake.short_read;
    if (fails() || fake.open_handles.count(handle) == 0) return false;
    auto& [name, position] = fake.positions[handle];
    const std::vector<uint8_t>& content = fake.files[name];
    uint32_t available = position < content.size() ? static_cast<uint32_t>(content.size() - position) : 0;
    if (short_one && count > 0) available = count - 1u < available ? count - 1u : available;
    delivered = static_cast<uint16_t>(count < available ? count : available);
    memcpy(destination, content.data() + position, delivered);
    position += delivered;
    return true;
}

bool dos_close_file(uint16_t handle)
{
    fake.calls.push_back("close " + std::to_string(handle));
    if (fails() || fake.open_handles.erase(handle) == 0) return false;
    return true;
}

void dos_terminate(uint8_t return_code)
{
    fake.calls.push_back("terminate " + std::to_string(return_code));
    fake.return_code = return_code;
    longjmp(termination, 1);
}

void bios_set_video_mode(uint8_t mode)
{
    fake.calls.push_back("set mode " + hex_byte(mode));
    fake.mode = mode;
    if (mode == 0x13) fake.frame.assign(fake.frame.size(), 0);
}

void bios_set_dac_block(uint8_t first, uint16_t count, const uint8_t* table)
{
    fake.calls.push_back("set dac " + std::to_string(first) + " " + std::to_string(count));
    if (first + count > dac_registers) {
        ADD_FAILURE() << "DAC registers " << +first << " to " << first + count - 1 << " set; the last is 255";
        return;
    }
    memcpy(fake.dac.data() + first * 3, table, count * 3u);
}

void bios_default_palette_loading(uint8_t setting)
{
    fake.calls.push_back("palette loading " + hex_byte(setting));
    fake.default_palette_loading = setting == 0;
}

void vga_frame_fill(uint16_t offset, uint8_t value, uint16_t count)
{
    fake.calls.push_back("frame " + std::to_string(offset) + " " + std::to_string(count));
    if (in_window(offset, count)) memset(fake.frame.data() + offset, value, count);
}

void vga_frame_copy(uint16_t offset, const uint8_t* source, uint16_t count)
{
    fake.calls.push_back("frame " + std::to_string(offset) + " " + std::to_string(count));
    if (in_window(offset, count) && in_picture_buffer(source, count)) memcpy(fake.frame.data() + offset, source, count);
}
