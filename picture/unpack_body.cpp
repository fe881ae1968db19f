#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "video/video.hpp"

namespace {

constexpr uint8_t no_run = 0x80;

constexpr uint_fast16_t smallest(uint_fast16_t a, uint_fast16_t b)
{
    return a < b ? a : b;
}

} // namespace

// ByteRun1: each run starts with a control byte n, read as a signed 8-bit number.
//   0 to 127 (00 to 7F):    a literal run; the next n + 1 bytes are copied.
//   -1 to -127 (FF to 81):  a repeat run; the next byte is written -n + 1 times.
//   -128 (80):              nothing; the next byte is the next control byte.
// The runs go one after another into the frame from offset 0, with no row marks. Two limits
// end the unpacking: the packed bytes run out (the count, or the end of picture_buffer), or
// the frame's 64,000 bytes are full. A run that meets either is cut there, and nothing is
// taken after it.
void unpack_body(uint16_t data_start, uint16_t count)
{
    const uint_fast16_t end =
        data_start < picture_buffer_size ? data_start + smallest(count, picture_buffer_size - data_start) : data_start;
    uint_fast16_t read = data_start;
    uint_fast16_t written = 0;

    while (read < end && written < frame_size) {
        const uint8_t control = picture_buffer[read++];
        const uint_fast16_t room = frame_size - written;
        if (control < no_run) {
            if (read == end) return;
            const uint_fast16_t wanted = control + 1;
            const uint_fast16_t run = smallest(smallest(wanted, end - read), room);
            vga_frame_copy(written, picture_buffer + read, run);
            // Past the end only when a limit cut the run, and then the loop ends. Not waiting
            // for the cut lets the next control byte be read sooner.
            read += wanted;
            written += run;
        } else if (control > no_run) {
            // Once the value byte is taken, only the frame's end can cut the run.
            if (read == end) return;
            const uint8_t value = picture_buffer[read++];
            const uint_fast16_t run = smallest(257 - control, room);
            vga_frame_fill(written, value, run);
            written += run;
        }
    }
}
