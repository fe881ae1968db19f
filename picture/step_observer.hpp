// What show_picture tells of its steps: each search once it is done, and the colour map's
// conversion and the body's unpacking as they begin, with their arguments. The explanation
// follows the run through it, as it follows the service calls through service_observer
// (platform/observer.hpp).
#pragma once

#include <stdint.h>

#include "picture/picture.hpp"

// Every method does nothing unless overridden.
class step_observer {
public:
    virtual void searched(const char (& /*tag*/)[chunk_tag_size + 1], bool /*found*/, uint16_t /*position*/) {}
    virtual void converting(uint16_t /*data_start*/) {}
    virtual void unpacking(uint16_t /*data_start*/, uint16_t /*count*/) {}

protected:
    ~step_observer() = default;
};

// Whether the steps can be watched at all: not on MS-DOS (VGAVIEW_UNOBSERVED_STEPS), where
// their calls of the watcher compile away to nothing.
#ifdef VGAVIEW_UNOBSERVED_STEPS
inline constexpr bool steps_watchable = false;
#else
inline constexpr bool steps_watchable = true;
#endif

// The observer of the runs to come; none when null.
inline step_observer* step_watcher = nullptr;
