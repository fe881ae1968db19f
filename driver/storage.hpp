// The picture file's name, which the driver takes from the command tail.
#pragma once

#include <stdint.h>

inline constexpr uint16_t name_capacity = 80;

// The name as the command tail holds it, closed by a zero byte.
extern char name_buffer[name_capacity + 1];
