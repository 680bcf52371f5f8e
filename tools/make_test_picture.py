#!/usr/bin/env python3
"""make_test_picture.py -- writes a 640 x 480 test card as a GIF in the show's form.

Usage: make_test_picture.py OUT.gif

GIF87a, a global table of 256 entries (flags D7h), one image at 0, 0 of
640 x 480, not interlaced, minimum code size 8, no extensions. Index 255 is
left unused for the ticker. The LZW stream sends a clear code every 250
pixels, so every code is 9 bits wide.
"""
import colorsys
import struct
import sys

W, H = 640, 480


def palette():
    out = bytearray()
    for i in range(256):
        if i < 192:
            r, g, b = colorsys.hsv_to_rgb(i / 192, 0.7, 0.9)
        else:
            r = g = b = (i - 192) / 63
        out += bytes(int(c * 255 + 0.5) for c in (r, g, b))
    return out


def pixel(x, y):
    if (x % 80 == 0) or (y % 80 == 0):
        return 254  # grid lines, light grey
    return ((x * 192) // W + (y // 80) * 8) % 192


def lzw(pixels):
    codes = []
    for i, p in enumerate(pixels):
        if i % 250 == 0:
            codes.append(256)
        codes.append(p)
    codes.append(257)
    bits = bytearray()
    acc = nbits = 0
    for c in codes:
        acc |= c << nbits
        nbits += 9
        while nbits >= 8:
            bits.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        bits.append(acc)
    out = bytearray([8])
    for i in range(0, len(bits), 255):
        chunk = bits[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\x00"
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pixels = [pixel(x, y) for y in range(H) for x in range(W)]
    gif = bytearray(b"GIF87a")
    gif += struct.pack("<HHBBB", W, H, 0xD7, 0, 0)
    gif += palette()
    gif += b"," + struct.pack("<HHHHB", 0, 0, W, H, 0)
    gif += lzw(pixels)
    gif += b";"
    with open(sys.argv[1], "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
