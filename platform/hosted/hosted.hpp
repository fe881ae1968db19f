// The hosted machine behind the services: a VGA held in memory, the viewer's run as a step of
// the process, and an observer that learns of every service call as it happens. The hosted
// programs show, record or explain the run through these.
#pragma once

#include <stdint.h>

#include <string>

#include "video/video.hpp"

inline constexpr uint8_t text_mode_03h = 0x03;
inline constexpr uint32_t vga_window_size = 0x10000;

struct hosted_vga_state {
    uint8_t mode = text_mode_03h;
    bool default_palette_loading = true;
    uint8_t dac[dac_table_size] = {};
    uint8_t frame[vga_window_size] = {};
};

// The VGA as the services left it; a fresh one is a machine just switched on.
extern hosted_vga_state hosted_vga;

// Told of each service call after it has taken effect, with its arguments and its outcome.
// A failed file service's reason is in errno. Every method does nothing unless overridden.
class hosted_observer {
public:
    virtual void opened(const char* /*name*/, uint8_t /*mode*/, bool /*ok*/) {}
    virtual void moved(uint16_t /*handle*/, uint8_t /*origin*/, bool /*ok*/, uint32_t /*position*/) {}
    virtual void read(uint16_t /*handle*/, const uint8_t* /*destination*/, uint16_t /*count*/, bool /*ok*/,
                      uint16_t /*delivered*/) {}
    virtual void closed(uint16_t /*handle*/, bool /*ok*/) {}
    virtual void terminated(uint8_t /*return_code*/) {}
    virtual void mode_set(uint8_t /*mode*/) {}
    virtual void dac_set(uint8_t /*first*/, uint16_t /*count*/, const uint8_t* /*table*/) {}
    virtual void palette_loading_set(uint8_t /*setting*/) {}
    virtual void frame_written(uint16_t /*offset*/, uint16_t /*count*/) {}

protected:
    ~hosted_observer() = default;
};

// Closes the files that the run opened and left open, as MS-DOS does at a termination.
void close_files_left_open();

// The observer of the runs to come; none when null.
extern hosted_observer* hosted_watcher;

// The name that the command line "VGAVIEW word ..." gives the viewer: the words joined by
// single blanks, as MS-DOS puts them in the command tail after its first blank.
std::string command_line_name(int word_count, const char* const* words);

// Runs the viewer as MS-DOS would run it with the command line "VGAVIEW word ...": loads the
// program (its storage cleared), forms the command tail from the words, calls viewer_main and
// returns the code that it terminated with. The VGA keeps what earlier runs left. A carriage
// return ends a command tail, so no tail holds a name with one inside: such a command line
// reaches the viewer as a name that does not fit, and nothing is opened.
int run_viewer(int word_count, const char* const* words);
