// The viewer's storage, shared by its steps: the name, and the bytes of the picture file.
#include "driver/storage.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/program.hpp"

char name_buffer[name_capacity + 1];
uint8_t picture_buffer[picture_buffer_size];

void clear_viewer_storage()
{
    __builtin_memset(name_buffer, 0, sizeof name_buffer);
    __builtin_memset(picture_buffer, 0, sizeof picture_buffer);
}
