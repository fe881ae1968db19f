// Reads one whole file into memory.
#pragma once

#include <stdint.h>

// Opens the file called name for reading and writing, reads all of it to destination and
// closes it. False at the first step that fails, the file then left open for the program's
// end to close; a file larger than room fails before anything is read.
bool load_file(const char* name, uint8_t* destination, uint32_t room);
