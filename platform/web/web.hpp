// The browser's machine behind the MS-DOS services: the program segment prefix in the
// module's memory, the file services and the program's end imported from the page's
// JavaScript. The video services are the VGA held in memory (vga/), and each service call is
// told to service_watcher (platform/observer.hpp).
#pragma once

#include <stdint.h>

#include "platform/dos.hpp"

// The program segment prefix. The module forms the command tail in it before the run.
extern uint8_t web_prefix[program_prefix_size];
