#!/usr/bin/env python3
"""make_colours.py -- writes data/colours.txt, the ticker's colour wheel.

Usage: make_colours.py OUT.txt

Entries 0 to 254 run a closed wheel from dark blue through blue, magenta,
red, yellow, green and a dimming cyan back to dark blue; entry 255 is white.
Between the fixed rows below each component moves in a straight line,
rounded, so neighbours differ by at most 3 per component.
"""
import sys

# (entry, red, green, blue); the stretch between two rows interpolates.
ROWS = [
    (0, 0, 0, 30),     # dark blue
    (13, 0, 0, 63),    # blue
    (14, 0, 0, 63),
    (67, 63, 0, 63),   # magenta
    (113, 63, 0, 0),   # red
    (114, 63, 0, 0),
    (152, 63, 62, 0),  # yellow
    (153, 62, 63, 0),
    (191, 0, 63, 0),   # green
    (222, 0, 46, 46),  # cyan
    (253, 0, 0, 30),   # dark blue
    (254, 0, 0, 30),
]


def wheel():
    table = []
    for (a, *ca), (b, *cb) in zip(ROWS, ROWS[1:]):
        for k in range(a, b):
            t = (k - a) / (b - a)
            table.append(tuple(int(x + (y - x) * t + 0.5) for x, y in zip(ca, cb)))
    table.append(tuple(ROWS[-1][1:]))
    table.append((63, 63, 63))  # 255: white
    return table


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    table = wheel()
    assert len(table) == 256
    for k in range(1, 255):
        assert all(abs(p - q) <= 3 for p, q in zip(table[k - 1], table[k])), k
    with open(sys.argv[1], "w") as f:
        f.write("; velmora ticker colours: 256 lines 'R G B', each 0 to 63 (VGA DAC values).\n")
        f.write("; Made by tools/make_colours.py. Lines starting with ';' are notes.\n")
        for r, g, b in table:
            f.write(f"{r} {g} {b}\n")


if __name__ == "__main__":
    main()
