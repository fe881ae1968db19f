#include "driver/driver.hpp"
#include "picture/picture.hpp"
#include "video/video.hpp"

// ByteRun1: each run starts with a control byte n, read as a signed 8-bit number.
//   0 to 127:    a literal run; the next n + 1 bytes are copied.
//   -1 to -127:  a repeat run; the next byte is written -n + 1 times.
//   -128:        nothing; the next byte is the next control byte.
// The runs go one after another into the frame, with no row marks. Two limits end the
// unpacking: the count of packed bytes, and the frame's 64,000 bytes. A run that meets one
// is cut there. The end of picture_buffer ends the input like the count.
void unpack_body(uint16_t data_start, uint16_t count)
{
    const uint16_t in_buffer = data_start < picture_buffer_size ? picture_buffer_size - data_start : 0;
    uint16_t input_left = count < in_buffer ? count : in_buffer;
    uint16_t read = data_start;
    uint16_t written = 0;

    while (input_left != 0) {
        const uint8_t control = picture_buffer[read++];
        --input_left;
        if (control == 0x80) continue;

        uint16_t run;
        if (control < 0x80) {
            run = control + 1;
            if (run > input_left) run = input_left;
            if (run > frame_size - written) run = frame_size - written;
            if (run == 0) return;
            vga_frame_copy(written, picture_buffer + read, run);
            read += run;
            input_left -= run;
        } else {
            // Once the value byte is taken, only the frame's end can cut the run.
            if (input_left == 0) return;
            const uint8_t value = picture_buffer[read++];
            --input_left;
            run = 257 - control;
            if (run > frame_size - written) run = frame_size - written;
            vga_frame_fill(written, value, run);
        }
        written += run;
        if (written == frame_size) return;
    }
}
