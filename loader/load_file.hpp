// Reads one whole file into memory.
#pragma once

#include <stdint.h>

// The loader's working values, kept between its steps. Only load_file uses them.
extern uint8_t* loader_dest;          // where the next piece goes
extern uint16_t loader_pieces_left;   // full pieces of 65,536 bytes not yet read
extern uint16_t loader_remainder;     // the bytes after the full pieces
extern uint16_t loader_handle;        // the open file

// Opens the file called name for reading and writing, reads all of it to destination and
// closes it. False at the first step that fails, the file then left open for the program's
// end to close; a file larger than room fails before anything is read.
bool load_file(const char* name, uint8_t* destination, uint32_t room);
