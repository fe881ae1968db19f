#include "loader/load_file.hpp"

#include "platform/dos.hpp"

namespace {

// The loader's working values, kept between its steps.
uint8_t* loader_dest;        // where the next piece goes
uint16_t loader_pieces_left; // full pieces of 65,536 bytes not yet read
uint16_t loader_remainder;   // the bytes after the full pieces
uint16_t loader_handle;      // the open file

// The file's size comes as two 16-bit halves: full pieces of 65,536 bytes, then the rest.
constexpr uint32_t piece_size = 0x10000;
// One read moves at most 65,535 bytes, so a piece takes two.
constexpr uint16_t half_piece = 0x8000;

bool read_exactly(uint8_t* destination, uint16_t count)
{
    uint16_t delivered;
    return dos_read_file(loader_handle, destination, count, delivered) && delivered == count;
}

} // namespace

bool load_file(const char* name, uint8_t* destination, uint32_t room)
{
    loader_dest = destination;
    if (!dos_open_file(name, open_read_write, loader_handle)) return false;

    // The position at the end is the size.
    if (!dos_move_file_pointer(loader_handle, seek_from_end, loader_pieces_left, loader_remainder))
        return false;
    if (loader_pieces_left * piece_size + loader_remainder > room) return false;

    uint16_t unused_high, unused_low;
    if (!dos_move_file_pointer(loader_handle, seek_from_start, unused_high, unused_low)) return false;

    while (loader_pieces_left != 0) {
        --loader_pieces_left;
        if (!read_exactly(loader_dest, half_piece)) return false;
        if (!read_exactly(loader_dest + half_piece, half_piece)) return false;
        loader_dest += piece_size;
    }
    if (loader_remainder != 0 && !read_exactly(loader_dest, loader_remainder)) return false;

    return dos_close_file(loader_handle);
}
