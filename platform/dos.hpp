// The MS-DOS services that the viewer calls: the command tail of the program segment prefix
// and INT 21h. Declared here once; each platform folder implements them.
#pragma once

#include <stdint.h>

// The program segment prefix, 256 bytes, holds the command tail: at 80h the number of
// characters, from 81h the characters, closed by a carriage return.
inline constexpr uint16_t program_prefix_size = 0x100;
inline constexpr uint8_t command_tail_length_offset = 0x80;
inline constexpr uint8_t command_tail_offset = 0x81;
inline constexpr char carriage_return = 0x0D;

// Function 3Dh access modes, and function 42h origins.
inline constexpr uint8_t open_read_write = 0x02;
inline constexpr uint8_t seek_from_start = 0;
inline constexpr uint8_t seek_from_end = 2;

// The byte at offset of the program segment prefix.
uint8_t dos_prefix_byte(uint8_t offset);

// Function 3Dh, Open File: the handle, or false.
bool dos_open_file(const char* name, uint8_t mode, uint16_t& handle);

// Function 42h, Move File Pointer, to offset 0 from origin: the new position as its high and
// low 16 bits (DX:AX), or false.
bool dos_move_file_pointer(uint16_t handle, uint8_t origin, uint16_t& position_high,
                           uint16_t& position_low);

// Function 3Fh, Read File or Device: the number of bytes delivered, or false.
bool dos_read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered);

// Function 3Eh, Close File.
bool dos_close_file(uint16_t handle);

// Function 4Ch: ends the program with return_code; MS-DOS closes the files left open.
[[noreturn]] void dos_terminate(uint8_t return_code);
