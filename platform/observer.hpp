// What a platform tells of the viewer's service calls, each after it has taken effect, with
// its arguments and its outcome: the window follows the run through it, and the explanation
// records the run. Declared here once; each platform calls it from its services.
#pragma once

#include <stdint.h>

// Every method does nothing unless overridden. error is a failed file service's reason as an
// errno value, 0 when the service succeeded.
class service_observer {
public:
    virtual void opened(const char* /*name*/, uint8_t /*mode*/, bool /*ok*/, int /*error*/) {}
    virtual void moved(uint16_t /*handle*/, uint8_t /*origin*/, bool /*ok*/, int /*error*/, uint32_t /*position*/) {}
    virtual void read(uint16_t /*handle*/, const uint8_t* /*destination*/, uint16_t /*count*/, bool /*ok*/,
                      int /*error*/, uint16_t /*delivered*/) {}
    virtual void closed(uint16_t /*handle*/, bool /*ok*/, int /*error*/) {}
    virtual void terminated(uint8_t /*return_code*/) {}
    virtual void mode_set(uint8_t /*mode*/) {}
    virtual void dac_set(uint8_t /*first*/, uint16_t /*count*/, const uint8_t* /*table*/) {}
    virtual void palette_loading_set(uint8_t /*setting*/) {}
    virtual void frame_written(uint16_t /*offset*/, uint16_t /*count*/) {}

protected:
    ~service_observer() = default;
};

// The observer of the runs to come; none when null. Each platform defines it.
extern service_observer* service_watcher;
