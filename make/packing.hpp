// ByteRun1, the packing of an IFF picture's body, one row at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Appends the count bytes of row, packed: each run of 3 to 128 equal bytes as a repeat (a
// control byte of 1 - length, then the byte), a run of 2 as a repeat too where no literal
// run is under way, everything else as literal runs of up to 128 (a control byte of length - 1,
// then the bytes). No run goes past the row's end.
void pack_row(const uint8_t* row, size_t count, std::vector<uint8_t>& packed);

// The number of bytes that pack_row appends for row.
size_t packed_row_size(const uint8_t* row, size_t count);
