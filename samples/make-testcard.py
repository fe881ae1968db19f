#!/usr/bin/env python3
"""Write testcard.lbm, the 320x200 256-colour test card for vgaview.

The picture is stored the way vgaview reads it: an IFF FORM of type PBM
(one byte per pixel, each byte an index into the palette) holding a BMHD
header, a 256-entry CMAP and a BODY whose rows are packed with ByteRun1.

Usage: make-testcard.py [OUTPUT]   (default: testcard.lbm beside this script)

The output depends on nothing but this script, so every run writes the
same bytes and the file can be kept in git and regenerated at will.

What to look for on screen (pixels are 5:6, i.e. a little taller than
wide, as on a 4:3 monitor in mode 13h):
  * the background grid cells and the big circle look square and round;
  * the writing along the top reads left to right, the right way up;
  * the 16x16 swatches run through the palette in order, index 0 at the
    top left, 255 at the bottom right, no two alike;
  * the stripe panels at the sides stay crisp: the left one shows columns
    1, 2 and 4 pixels wide, the right one rows 1, 2 and 4 pixels high, so
    a dropped, doubled or shifted row or column is easy to spot.
"""

import os
import struct
import sys

WIDTH, HEIGHT = 320, 200

# Palette indices used by name below (the classic 16 PC colours).
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN = range(8, 12)
LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(12, 16)
CUBE_FIRST = 16     # 16..231: 6x6x6 colour cube
GREY_FIRST = 232    # 232..255: 24-step grey ramp


def make_palette():
    """Return the 256 (r, g, b) entries, 8 bits per component."""
    # 0-15: the 16 colours of the PC text-mode palette, in their usual
    # order (index 6 is brown, not dark yellow).
    pal = [
        (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00),
        (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA),
        (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55),
        (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
        (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55),
        (0xFF, 0xFF, 0xFF),
    ]
    # 16-231: a 6x6x6 colour cube, index 16 + 36*r + 6*g + b.  The levels
    # run 16, 63, ..., 251 rather than 0..255 so that the cube's corners
    # are not copies of the PC black and white: every entry of the
    # palette is then a different colour, and a viewer that picks the
    # wrong entry shows the wrong colour.
    levels = [16 + 47 * i for i in range(6)]
    for r in levels:
        for g in levels:
            for b in levels:
                pal.append((r, g, b))
    # 232-255: greys 8, 18, ..., 238, none of which the cube or the PC
    # colours already have.
    for i in range(24):
        v = 8 + 10 * i
        pal.append((v, v, v))
    assert len(pal) == 256 and len(set(pal)) == 256
    return pal


# A 5x7 font with just the characters the card writes.  Each glyph is
# seven rows, top first; '#' is a lit pixel.  Several of them (R, S, 2, 3,
# 5, 6) look wrong when mirrored, which is the point.
FONT = {
    ' ': '..... ..... ..... ..... ..... ..... .....',
    'A': '.###. #...# #...# ##### #...# #...# #...#',
    'C': '.###. #...# #.... #.... #.... #...# .###.',
    'D': '####. #...# #...# #...# #...# #...# ####.',
    'E': '##### #.... #.... ####. #.... #.... #####',
    'G': '.###. #...# #.... #.### #...# #...# .####',
    'I': '.###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.',
    'L': '#.... #.... #.... #.... #.... #.... #####',
    'O': '.###. #...# #...# #...# #...# #...# .###.',
    'R': '####. #...# #...# ####. #.#.. #..#. #...#',
    'S': '.#### #.... #.... .###. ....# ....# ####.',
    'T': '##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..',
    'U': '#...# #...# #...# #...# #...# #...# .###.',
    'V': '#...# #...# #...# #...# #...# .#.#. ..#..',
    'W': '#...# #...# #...# #.#.# #.#.# #.#.# .#.#.',
    'X': '#...# #...# .#.#. ..#.. .#.#. #...# #...#',
    '0': '.###. #...# #..## #.#.# ##..# #...# .###.',
    '2': '.###. #...# ....# ..##. .#... #.... #####',
    '3': '####. ....# ....# .###. ....# ....# ####.',
    '5': '##### #.... ####. ....# ....# #...# .###.',
    '6': '..##. .#... #.... ####. #...# #...# .###.',
}


def draw_picture():
    """Return the picture as HEIGHT rows of WIDTH palette indices."""
    rows = [bytearray(WIDTH) for _ in range(HEIGHT)]   # all black

    def fill(x0, y0, x1, y1, colour):
        """Fill the rectangle x0 <= x < x1, y0 <= y < y1."""
        for y in range(y0, y1):
            rows[y][x0:x1] = bytes([colour]) * (x1 - x0)

    def text(x, y, string, colour):
        """Write string with its top left corner at (x, y), 6 pixels a
        character (5 for the glyph, 1 of space)."""
        for ch in string:
            for dy, bits in enumerate(FONT[ch].split()):
                for dx, bit in enumerate(bits):
                    if bit == '#':
                        rows[y + dy][x + dx] = colour
            x += 6

    # The centre of the picture lies between pixels 159 and 160 across and
    # 99 and 100 down; everything below is laid out symmetrically about it.

    # Background: a dark grey grid, 24 pixels across by 20 down, so that
    # with 5:6 pixels each cell looks square.  The centre lines are doubled
    # (159 and 160, 99 and 100) to keep the grid symmetrical.
    for x in list(range(159, 0, -24)) + list(range(160, WIDTH, 24)):
        for y in range(HEIGHT):
            rows[y][x] = DARK_GREY
    for y in list(range(99, 0, -20)) + list(range(100, HEIGHT, 20)):
        fill(0, y, WIDTH, y + 1, DARK_GREY)

    # A one-pixel white border round the edge: shows whether the first and
    # last rows and columns are drawn, and drawn where they belong.
    fill(0, 0, WIDTH, 1, WHITE)
    fill(0, HEIGHT - 1, WIDTH, HEIGHT, WHITE)
    fill(0, 0, 1, HEIGHT, WHITE)
    fill(WIDTH - 1, 0, WIDTH, HEIGHT, WHITE)

    # A line of writing at the top, on black, to show which way is up and
    # which way round the picture is.
    fill(1, 2, WIDTH - 1, 11, BLACK)
    text(16, 3, 'VGAVIEW TEST CARD', WHITE)
    line = '320X200 256 COLOURS'
    text(WIDTH - 16 - 6 * len(line) + 1, 3, line, WHITE)

    # Colour bars, 36 pixels wide: the eight bright PC colours in order of
    # falling brightness, and under them their eight dark partners.
    bright = [WHITE, YELLOW, LIGHT_CYAN, LIGHT_GREEN,
              LIGHT_MAGENTA, LIGHT_RED, LIGHT_BLUE, DARK_GREY]
    dark = [LIGHT_GREY, BROWN, CYAN, GREEN, MAGENTA, RED, BLUE, BLACK]
    for i in range(8):
        x = 16 + 36 * i
        fill(x, 12, x + 36, 24, bright[i])
        fill(x, 24, x + 36, 36, dark[i])

    # The grey ramp near the bottom, darkest on the left, 12 pixels a step.
    for i in range(24):
        x = 16 + 12 * i
        fill(x, 164, x + 12, 188, GREY_FIRST + i)

    # Stripe panels, each of six bands 20 rows high.  Left: vertical
    # stripes (tests columns); right: horizontal stripes (tests rows).
    # Each band gives the stripe width and its two colours.
    bands = [(1, WHITE, BLACK), (2, WHITE, BLACK), (4, WHITE, BLACK),
             (1, LIGHT_RED, LIGHT_CYAN), (2, LIGHT_GREEN, LIGHT_MAGENTA),
             (4, YELLOW, LIGHT_BLUE)]
    for band, (width, a, b) in enumerate(bands):
        y0 = 40 + 20 * band
        for y in range(y0, y0 + 20):
            for x in range(16, 56):                     # left panel
                rows[y][x] = a if (x - 16) // width % 2 == 0 else b
            colour = a if (y - y0) // width % 2 == 0 else b
            fill(264, y, 304, y + 1, colour)            # right panel

    # The circle: 192 pixels across and 160 down, which is round on a 4:3
    # screen (192 * 5 == 160 * 6).  Work in half pixels so that the centre
    # (159.5, 99.5) is a whole number; a pixel is inside an ellipse with
    # half-axes rx, ry when (dx/rx)^2 + (dy/ry)^2 <= 1, done in integers.
    def inside(x, y, rx, ry):
        dx, dy = 2 * x + 1 - WIDTH, 2 * y + 1 - HEIGHT
        return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry

    # Inside the circle the double centre lines become a white crosshair.
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if (x in (159, 160) or y in (99, 100)) and inside(x, y, 192, 160):
                rows[y][x] = WHITE

    # Every palette index as a 16x16 block of swatches in the middle, index
    # 16 * row + column, each 7x5 pixels with a black pixel between them.
    # The swatches cover the middle of the crosshair.
    fill(95, 51, 224, 148, BLACK)
    for index in range(256):
        x = 96 + 8 * (index % 16)
        y = 52 + 6 * (index // 16)
        fill(x, y, x + 7, y + 5, index)

    # The circle's outline, two pixels thick, drawn over everything.
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if inside(x, y, 192, 160) and not inside(x, y, 188, 156):
                rows[y][x] = WHITE

    return rows


def pack_row(row):
    """Pack one row with ByteRun1.

    The packed data is a series of control bytes n, each followed by data:
      n = 0..127     the next n + 1 bytes are copied as they are;
      n = -1..-127   the next byte is repeated -n + 1 times;
      n = -128       nothing (never written here).
    Runs of three or more equal bytes are written as repeats; anything
    else is gathered into literal groups.  Either kind holds at most 128
    bytes.
    """
    out = bytearray()
    literal = bytearray()

    def flush_literal():
        if literal:
            out.append(len(literal) - 1)
            out.extend(literal)
            literal.clear()

    i = 0
    while i < len(row):
        # How many times does row[i] repeat from here (up to 128)?
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            flush_literal()
            out.append(257 - run)       # -(run - 1) as an unsigned byte
            out.append(row[i])
            i += run
        else:
            literal.append(row[i])
            i += 1
            if len(literal) == 128:
                flush_literal()
    flush_literal()
    return bytes(out)


def unpack_row(data, pos, width):
    """Undo pack_row: return (row, position after it).  Used only to check
    that what was packed comes back unchanged."""
    row = bytearray()
    while len(row) < width:
        n = data[pos]
        pos += 1
        if n < 128:                     # literal: n + 1 bytes
            row.extend(data[pos:pos + n + 1])
            pos += n + 1
        elif n > 128:                   # repeat: 257 - n copies
            row.extend(bytes([data[pos]]) * (257 - n))
            pos += 1
    assert len(row) == width, 'a packed group ran past the end of the row'
    return row, pos


def chunk(tag, data):
    """An IFF chunk: 4-byte tag, big-endian length, data, and a zero pad
    byte if the length is odd (the pad is not counted in the length)."""
    pad = b'\0' if len(data) % 2 else b''
    return tag + struct.pack('>I', len(data)) + data + pad


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'testcard.lbm')

    # BMHD: size, position, 8 planes (256 colours), no mask, ByteRun1
    # compression, pad, transparent colour 0, 5:6 pixel aspect, and a page
    # the size of the picture.
    bmhd = struct.pack('>HHhhBBBBHBBhh',
                       WIDTH, HEIGHT, 0, 0, 8, 0, 1, 0, 0, 5, 6,
                       WIDTH, HEIGHT)
    assert len(bmhd) == 20

    cmap = bytes(c for rgb in make_palette() for c in rgb)

    # BODY: each row packed on its own, so no run crosses a row boundary.
    rows = draw_picture()
    body = b''.join(pack_row(row) for row in rows)

    # Check the packing by unpacking it again.
    pos = 0
    for row in rows:
        unpacked, pos = unpack_row(body, pos, WIDTH)
        assert unpacked == row
    assert pos == len(body)

    # FORM length counts the type and every chunk, pads included.
    contents = b'PBM ' + chunk(b'BMHD', bmhd) + chunk(b'CMAP', cmap) + chunk(b'BODY', body)
    data = b'FORM' + struct.pack('>I', len(contents)) + contents

    with open(path, 'wb') as f:
        f.write(data)
    print('%s: %d bytes (BODY %d bytes)' % (path, len(data), len(body)))


if __name__ == '__main__':
    main()
