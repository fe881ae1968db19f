#pragma once

// Whether the terminal, asked with Primary Device Attributes ("ESC [ c") on out and answering
// on in, offers sixel graphics (attribute 4); it is asked only where in and out are the same
// terminal. It waits at most 100 ms for the answer, and
// leaves the terminal's mode as it found it; a terminal that does not answer offers nothing.
bool terminal_offers_sixels(int in, int out);
