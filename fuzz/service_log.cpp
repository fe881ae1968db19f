#include "service_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/dos.hpp"
#include "tests/support/hex_byte.hpp"

namespace {

std::string outcome(bool ok)
{
    return ok ? "ok" : "failed";
}

std::vector<uint8_t> prefix_now()
{
    std::vector<uint8_t> prefix(256);
    for (unsigned i = 0; i < prefix.size(); ++i) prefix[i] = dos_prefix_byte(static_cast<uint8_t>(i));
    return prefix;
}

} // namespace

void service_log::end_frame_run()
{
    if (frame_run_open) calls.push_back("frame 0 " + std::to_string(frame_end));
    frame_run_open = false;
}

void service_log::add(const std::string& call)
{
    if (calls.empty()) prefix_at_start = prefix_now();
    end_frame_run();
    calls.push_back(call);
}

void service_log::opened(const char* name, uint8_t mode, bool ok, int)
{
    add("open " + std::string(name) + " " + hex_byte(mode) + " " + outcome(ok));
}

void service_log::moved(uint16_t handle, uint8_t origin, bool ok, int, uint32_t position)
{
    add("move " + std::to_string(handle) + " " + std::to_string(origin) + " " + outcome(ok) + " " +
        std::to_string(position));
    if (shrink_fd < 0 || origin != seek_from_end) return;
    shrunk = ftruncate(shrink_fd, shrink_to) == 0;
    if (!shrunk) add("shrink failed");
}

void service_log::read(uint16_t handle, const uint8_t*, uint16_t count, bool ok, int, uint16_t delivered)
{
    add("read " + std::to_string(handle) + " " + std::to_string(count) + " " + outcome(ok) + " " +
        std::to_string(delivered));
}

void service_log::closed(uint16_t handle, bool ok, int)
{
    add("close " + std::to_string(handle) + " " + outcome(ok));
}

void service_log::terminated(uint8_t return_code)
{
    add("terminate " + std::to_string(return_code));
    prefix_at_end = prefix_now();
    watched_open_at_termination = watched_handle >= 0 && fcntl(watched_handle, F_GETFD) != -1;
}

void service_log::mode_set(uint8_t mode)
{
    add("mode " + hex_byte(mode));
}

void service_log::dac_set(uint8_t first, uint16_t count, const uint8_t*)
{
    add("dac " + std::to_string(first) + " " + std::to_string(count));
}

void service_log::palette_loading_set(uint8_t setting)
{
    add("palette loading " + hex_byte(setting));
}

// Writes from offset 0 on, each starting where the one before it ended, make one line; any
// other write is a line of its own, so a write out of order, twice to one offset or after
// another call shows.
void service_log::frame_written(uint16_t offset, uint16_t count)
{
    if (frame_run_open && offset == frame_end) {
        frame_end += count;
    } else if (offset == 0) {
        end_frame_run();
        frame_run_open = true;
        frame_end = count;
    } else {
        add("frame " + std::to_string(offset) + " " + std::to_string(count));
    }
}
