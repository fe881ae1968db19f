// An observer of the hosted services that writes down every call in the words of
// expected_run.hpp, with the frame writes that follow one another joined into one line. It can
// also shrink the file right after the loader has taken its size.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/observer.hpp"

class service_log final : public service_observer {
public:
    std::vector<std::string> calls;
    // The program segment prefix at the first call and at the termination.
    std::vector<uint8_t> prefix_at_start, prefix_at_end;
    // Whether watched_handle was open when the run terminated, before the termination closed it.
    int watched_handle = -1;
    bool watched_open_at_termination = false;
    // When shrink_fd is set, the file behind it is cut to shrink_to bytes after the size is taken.
    int shrink_fd = -1;
    off_t shrink_to = 0;
    bool shrunk = false;

    void opened(const char* name, uint8_t mode, bool ok, int error) override;
    void moved(uint16_t handle, uint8_t origin, bool ok, int error, uint32_t position) override;
    void read(uint16_t handle, const uint8_t* destination, uint16_t count, bool ok, int error, uint16_t delivered) override;
    void closed(uint16_t handle, bool ok, int error) override;
    void terminated(uint8_t return_code) override;
    void mode_set(uint8_t mode) override;
    void dac_set(uint8_t first, uint16_t count, const uint8_t* table) override;
    void palette_loading_set(uint8_t setting) override;
    void frame_written(uint16_t offset, uint16_t count) override;

private:
    void add(const std::string& call);
    void end_frame_run();
    // Frame writes from offset 0 on, one after another, up to frame_end: written down as one
    // line when another call comes.
    bool frame_run_open = false;
    uint32_t frame_end = 0;
};
