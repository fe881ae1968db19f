#include "driver/driver.hpp"

char name_buffer[name_capacity + 1];
uint8_t picture_buffer[picture_buffer_size];
