// The browser's machine behind the services: the program segment prefix and the VGA held in
// the module's memory, the file services and the program's end imported from the page's
// JavaScript, and the record of the run told of every service call as it happens.
#pragma once

#include <stdint.h>

#include "video/video.hpp"

// The program segment prefix. The page writes the command tail into it before the run.
extern uint8_t web_prefix[0x100];

// The VGA as the services left it. The page carries it from one run to the next, as the
// machine keeps its screen while programs come and go.
struct web_vga_state {
    uint8_t mode;
    uint8_t default_palette_loading;  // 1 when on
    uint8_t dac[dac_table_size];
    uint8_t frame[0x10000];
};
extern web_vga_state web_vga;

// Told of each service call after it has taken effect, with its arguments and its outcome;
// error is the failed file service's reason, as an errno value of the module's C library.
// explain_bridge.cpp passes them on to the run's record.
void seen_opened(const char* name, uint8_t mode, bool ok, int error);
void seen_moved(uint16_t handle, uint8_t origin, bool ok, int error, uint32_t position);
void seen_read(uint16_t handle, const uint8_t* destination, uint16_t count, bool ok, int error,
               uint16_t delivered);
void seen_closed(uint16_t handle, bool ok, int error);
void seen_terminated(uint8_t return_code);
void seen_mode_set(uint8_t mode);
void seen_dac_set(uint8_t first, uint16_t count, const uint8_t* table);
void seen_palette_loading_set(uint8_t setting);
void seen_frame_written(uint16_t offset, uint16_t count);
