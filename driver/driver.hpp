// The viewer's start, its end, and the storage that its steps share.
#pragma once

#include <stdint.h>

inline constexpr uint16_t name_capacity = 80;
inline constexpr uint16_t picture_buffer_size = 64000;

// The picture file's name as the command tail holds it, closed by a zero byte.
extern char name_buffer[name_capacity + 1];

// The picture file from its first byte; zero at start and loaded once, so every byte after
// the file reads as zero.
extern uint8_t picture_buffer[picture_buffer_size];

// The program's entry: takes the name from the command tail, sets mode 13h, loads the file
// and shows the picture. Every path ends in shut_down.
[[noreturn]] void viewer_main();

// Switches default palette loading on and ends the program with return code 0.
[[noreturn]] void shut_down();
