#!/usr/bin/env python3
"""psf_to_font_txt.py -- one-off converter: console-setup's Fixed 8x18 PSF fonts to data/font.txt.

Usage: psf_to_font_txt.py OUT.txt FONT.psf.gz [MORE.psf.gz ...]

Each code page 437 byte takes the glyph of its code point from the first font
whose Unicode table has it. The 18 rows are padded to 20 so that capitals stand
on row 14 within rows 3 to 14 and descenders reach row 17; box lines, blocks and shades are carried on to the full 20
rows so that boxes drawn from them join.
"""
import gzip
import sys

from cp437 import code_point

ROWS = 20
BLANK = {0, 32, 255}
FULL_HEIGHT = range(0xB0, 0xE0)  # shades, box lines, blocks


def read_psf1(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [list(data[4 + i * height:4 + (i + 1) * height]) for i in range(count)]
    table = {}
    if mode & 2:
        pos, glyph = 4 + count * height, 0
        in_sequence = False
        while glyph < count and pos + 1 < len(data):
            u = data[pos] | data[pos + 1] << 8
            pos += 2
            if u == 0xFFFF:
                glyph += 1
                in_sequence = False
            elif u == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                table.setdefault(u, glyph)
    return height, glyphs, table


def rows_with_ink(rows):
    used = [i for i, r in enumerate(rows) if r]
    return (used[0], used[-1]) if used else (None, None)


def extend(rows, offset):
    """Carries the glyph on to the full height: repeating patterns by period, lines by their end rows."""
    n = len(rows)
    for period in (1, 2, 4):
        if all(rows[i] == rows[i + period] for i in range(n - period)):
            return [rows[(r - offset) % period] for r in range(ROWS)]
    out = [0] * ROWS
    for r in range(ROWS):
        out[r] = rows[min(max(r - offset, 0), n - 1)]
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    fonts = [read_psf1(p) for p in sys.argv[2:]]
    height, glyphs, table = fonts[0]
    # The capitals' baseline goes to row 14, so descenders reach row 17.
    top, bottom = rows_with_ink(glyphs[table[ord("A")]])
    offset = 14 - bottom
    if offset < 0 or top + offset < 3 or height + offset > ROWS:
        sys.exit("capitals cannot be placed within rows 3 to 14")
    out = []
    out.append("; velmora typeface: 256 glyphs of 8 x 20 pixels in code page 437 order.")
    out.append("; Each glyph: a line 'glyph N U+XXXX C', then 20 rows of 8 pixels,")
    out.append("; '#' ink and '.' clear, top row first. Lines starting with ';' are notes.")
    out.append("; Origin and licence: font.LICENSE.")
    missing = []
    for byte in range(256):
        cp = code_point(byte)
        rows = [0] * ROWS
        if byte not in BLANK:
            for h, g, t in fonts:
                if cp in t and h == height:
                    src = g[t[cp]]
                    if byte in FULL_HEIGHT:
                        rows = extend(src, offset)
                    else:
                        rows = [0] * offset + src + [0] * (ROWS - height - offset)
                    break
            else:
                missing.append(f"{byte} U+{cp:04X}")
        shown = chr(cp) if cp > 32 and byte not in BLANK else ""
        out.append(f"glyph {byte} U+{cp:04X} {shown}".rstrip())
        for r in rows:
            out.append("".join("#" if r & (0x80 >> b) else "." for b in range(8)))
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    if missing:
        print("no glyph for: " + ", ".join(missing), file=sys.stderr)


if __name__ == "__main__":
    main()
