// The colour cycles of an IFF picture (CRNG, CCRT, DRNG chunks) carried into the file made of
// it, after its BODY, where the viewer's search for its three chunks never meets them.
#pragma once

#include <stdint.h>

#include <span>
#include <vector>

// The chunks of the picture file's colour cycles, each whole and padded to an even length, in
// the file's order; none for a file that is not an IFF FORM or has no cycles.
std::vector<uint8_t> cycle_chunks(std::span<const uint8_t> picture_file);

// The number of colour cycles in chunks, as cycle_chunks gives them.
int cycle_count(std::span<const uint8_t> chunks);

// form, an IFF FORM, with chunks appended and its size made to count them.
void append_chunks(std::vector<uint8_t>& form, std::span<const uint8_t> chunks);
