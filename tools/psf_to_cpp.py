#!/usr/bin/env python3
"""psf_to_cpp.py -- converts a PSF console font with a Unicode table into pc/virtual/rom_font.cpp.

Usage: psf_to_cpp.py FONT.psf[.gz]... > pc/virtual/rom_font.cpp

The glyphs are put in code page 437 order, each taken from the first font
that maps its code point (the VGA16 fonts share one source, so a code point
looks the same in each). Code points none of them has are reported on
stderr; 10h and 11h (the two triangles) are drawn here by hand.
"""
import gzip
import struct
import sys

from cp437 import code_point as cp437


def triangle(pointing_right):
    # A solid triangle in rows 2..14 and columns 0..6, its point at the right or left.
    rows = [0] * 16
    for i, w in enumerate([1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1]):
        if pointing_right:
            rows[i + 2] = (0xFF << (8 - w)) & 0xFF      # columns 0 .. w-1
        else:
            rows[i + 2] = ((1 << w) - 1) << 1           # columns 7-w .. 6
    return rows


def read_psf(data):
    if data[:2] == b'\x36\x04':                    # PSF1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs_at, size = 4, height
        table_at = glyphs_at + count * size
        has_table = bool(mode & 2)
        width = 8
        utf8 = False
    elif data[:4] == b'\x72\xb5\x4a\x86':          # PSF2
        _, hdr, flags, count, size, height, width = struct.unpack('<7I', data[4:32])
        glyphs_at = hdr
        table_at = glyphs_at + count * size
        has_table = bool(flags & 1)
        utf8 = True
    else:
        sys.exit('not a PSF font')
    if width != 8 or height != 16:
        sys.exit(f'need an 8 x 16 font, got {width} x {height}')
    glyphs = [data[glyphs_at + i * size: glyphs_at + (i + 1) * size] for i in range(count)]
    if not has_table:
        sys.exit('the font has no Unicode table')
    table = {}
    pos = table_at
    for index in range(count):
        if utf8:
            end = data.index(b'\xff', pos)
            entry = data[pos:end]
            pos = end + 1
            single = entry.split(b'\xfe')[0]       # sequences after FEh are ignored
            for ch in single.decode('utf-8'):
                table.setdefault(ord(ch), index)
        else:
            while True:
                (u,) = struct.unpack('<H', data[pos:pos + 2])
                pos += 2
                if u == 0xFFFF:
                    break
                if u == 0xFFFE:
                    continue
                table.setdefault(u, index)
    return glyphs, table


def main():
    fonts = []
    for path in sys.argv[1:]:
        raw = open(path, 'rb').read()
        if raw[:2] == b'\x1f\x8b':
            raw = gzip.decompress(raw)
        fonts.append(read_psf(raw))

    def lookup(u):
        for glyphs, table in fonts:
            if u in table:
                return glyphs[table[u]]
        return None
    out = []
    missing = []
    for code in range(256):
        if code == 0x10:
            out.append(triangle(True))
            continue
        if code == 0x11:
            out.append(triangle(False))
            continue
        u = cp437(code)
        glyph = lookup(0x20 if code in (0x00, 0xFF) else u)   # 00h and FFh are blanks
        if glyph is None:
            missing.append(code)
            out.append([0] * 16)
        else:
            out.append(list(glyph[:16]))
    for code in missing:
        print(f'missing: {code:02X}h U+{cp437(code):04X}', file=sys.stderr)

    names = ', '.join(p.rsplit('/', 1)[-1] for p in sys.argv[1:])
    print('// rom_font.cpp -- the video BIOS ROM 8 x 16 character set, in code page 437 order')
    print('//')
    print('// Converted once by tools/psf_to_cpp.py from the VGA16 fonts of Debian\'s')
    print('// console-setup-linux 1.221 (UNI-VGA, X licence; see pc/virtual/rom_font.LICENSE):')
    print(f'// {names}.')
    print('// 10h and 11h (the triangles) are drawn by hand. One line per character: 16 rows,')
    print('// top first, bit 7 the leftmost dot.')
    print('#include "pc/virtual/private/rom_font.h"')
    print()
    print('namespace pc::detail {')
    print()
    print('constexpr std::array<uint8_t, 4096> kRomFont8x16 = {')
    for code, rows in enumerate(out):
        body = ', '.join(f'0x{r:02X}' for r in rows)
        print(f'    {body},  // {code:02X}h')
    print('};')
    print()
    print('}  // namespace pc::detail')


main()
