#!/usr/bin/env python3
"""make_fuzz_corpus.py -- writes the fuzz targets' seed corpus: tests/fuzz/corpus/<target>/.

picture: GIF streams as the picture section -- the stored picture, small valid
GIFs of each kind (1 to 8 bits, interlaced, placed, GIF89a) and the damaged
cases the show must survive. loaders: resource blocks from the glyph section
on. pack_readers: the stored message, font and colour texts and damaged ones.
pack_info: small program files with a base mark, whole and damaged.

Usage: tools/make_fuzz_corpus.py [SOURCE_DIR]   (default: the repository)
"""
import os
import random
import struct
import sys


def lzw_codes(pixels, min_code_size, clear_every=None):
    """The (code, width) pairs of a GIF LZW stream, clear code first, end code last."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes = [(clear, min_code_size + 1)]
    width, next_code = min_code_size + 1, clear + 2
    table = {(i,): i for i in range(clear)}
    prefix = ()
    emitted = 0
    for p in pixels:
        grown = prefix + (p,)
        if grown in table:
            prefix = grown
            continue
        codes.append((table[prefix], width))
        emitted += 1
        if next_code < 4096 and (clear_every is None or emitted % clear_every):
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            codes.append((clear, width))
            width, next_code = min_code_size + 1, clear + 2
            table = {(i,): i for i in range(clear)}
        prefix = (p,)
    if prefix:
        codes.append((table[prefix], width))
    codes.append((end, width))
    return codes


def pack_codes(codes):
    out, acc, bits = bytearray(), 0, 0
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out) + b"\x00"


def gif(width, height, bits, pixels, *, left=0, top=0, interlaced=False, version=b"87a",
        min_code_size=None, image_data=None, extension=b"", local_table=b"", block_size=255,
        trailer=True):
    entries = 1 << bits
    table = bytes((i * 37 + c * 91) & 0xFF for i in range(entries) for c in range(3))
    screen = b"GIF" + version + struct.pack("<HHBBB", width, height, 0xF0 | (bits - 1), 0, 0)
    flags = (0x40 if interlaced else 0) | ((0x80 | (len(local_table) // 3).bit_length() - 2) if local_table else 0)
    descriptor = b"," + struct.pack("<hhhhB", left, top, width, height, flags)
    m = min_code_size if min_code_size is not None else max(2, bits)
    if image_data is None:
        order = pixels
        if interlaced:
            rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
            order = []
            for first, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
                for y in range(first, height, step):
                    order += rows[y]
        image_data = bytes([m]) + sub_blocks(pack_codes(lzw_codes(order, m)), block_size)
    return screen + table + extension + descriptor + local_table + image_data + (b";" if trailer else b"")


def pattern(width, height, colours):
    return [(x * 3 + y * 5 + (x * y) // 7) % colours for y in range(height) for x in range(width)]


def picture_seeds(source_dir):
    seeds = {}
    with open(os.path.join(source_dir, "data", "picture.gif"), "rb") as f:
        seeds["stored_picture.gif"] = f.read()
    for bits in (1, 2, 4, 8):
        seeds[f"bits{bits}_24x16.gif"] = gif(24, 16, bits, pattern(24, 16, 1 << bits))
    for h in (1, 2, 3, 5, 17):
        seeds[f"interlaced_h{h}.gif"] = gif(12, h, 4, pattern(12, h, 16), interlaced=True)
    seeds["placed_100_50.gif"] = gif(20, 10, 8, pattern(20, 10, 256), left=100, top=50)
    seeds["gif89a.gif"] = gif(16, 16, 8, pattern(16, 16, 256), version=b"89a")
    seeds["small_blocks.gif"] = gif(32, 32, 8, pattern(32, 32, 256), block_size=7)
    noise = random.Random(7)
    seeds["table_full.gif"] = gif(160, 120, 8, [noise.randrange(256) for _ in range(160 * 120)])
    seeds["clear_every_5.gif"] = gif(40, 8, 4, pattern(40, 8, 16), image_data=bytes([4]) + sub_blocks(
        pack_codes(lzw_codes(pattern(40, 8, 16), 4, clear_every=5))))

    # The damaged cases.
    base = gif(16, 8, 8, pattern(16, 8, 256))
    seeds["bad_signature.gif"] = b"gif" + base[3:]
    seeds["extension_first.gif"] = gif(16, 8, 8, pattern(16, 8, 256), version=b"89a",
                                       extension=b"\x21\xF9\x04\x01\x00\x00\x00\x00")
    seeds["local_table.gif"] = gif(16, 8, 8, pattern(16, 8, 256), local_table=bytes(range(48)))
    for m in (0, 1, 9, 12):
        seeds[f"min_code_size_{m}.gif"] = gif(16, 8, 8, pattern(16, 8, 256), min_code_size=m,
                                              image_data=bytes([m]) + sub_blocks(bytes(range(40))))
    # After the clear code, codes far above NextFree (9 bits of ones).
    seeds["codes_beyond_next_free.gif"] = gif(16, 8, 8, [], image_data=bytes([8]) + sub_blocks(
        pack_codes([(256, 9), (5, 9)] + [(500, 9)] * 20 + [(257, 9)])))
    whole = gif(64, 32, 8, pattern(64, 32, 256))
    data_start = whole.index(b",") + 10
    seeds["no_end_code.gif"] = gif(64, 32, 8, [], image_data=bytes([8]) + sub_blocks(
        pack_codes(lzw_codes(pattern(64, 32, 256), 8)[:-1])))
    seeds["cut_in_data.gif"] = whole[:data_start + (len(whole) - data_start) // 2]
    seeds["block_past_end.gif"] = whole[:data_start + 1] + b"\xFF" + whole[data_start + 2:data_start + 60]
    seeds["clear_then_end.gif"] = gif(4, 4, 8, [], image_data=bytes([8]) + sub_blocks(
        pack_codes([(256, 9), (257, 9)])))
    seeds["clear_clear.gif"] = gif(4, 4, 8, [], image_data=bytes([8]) + sub_blocks(
        pack_codes([(256, 9), (256, 9), (7, 9), (258, 9), (257, 9)])))
    seeds["larger_than_display.gif"] = gif(2000, 1000, 1, [], image_data=bytes([2]) + sub_blocks(
        pack_codes(lzw_codes([(i // 3) % 2 for i in range(60000)], 2))))
    seeds["negative_place.gif"] = gif(30, 20, 4, pattern(30, 20, 16), left=-10, top=-5)
    seeds["bits1_min_size_2_vs_8.gif"] = gif(8, 8, 1, pattern(8, 8, 2), min_code_size=8)
    seeds["random_bytes.bin"] = bytes(noise.randrange(256) for _ in range(600))
    seeds["gif_then_random.bin"] = base[:13 + 768 + 10] + bytes(noise.randrange(256) for _ in range(400))
    return seeds


def loader_seeds(source_dir, picture):
    def block(glyphs, cycle, text):
        return glyphs + cycle + bytes(255 - b for b in text) + picture

    rng = random.Random(3)
    glyphs = bytes(rng.randrange(256) for _ in range(5120))
    cycle = bytes(rng.randrange(64) for _ in range(768))
    text = b"Hello from the ticker.\r\nSecond line.".ljust(764, b" ") + b"\x1a"
    seeds = {
        "typical.bin": block(glyphs, cycle, text),
        "every_byte_cr.bin": block(glyphs, cycle, b"\r" * 765),
        "cr_last.bin": block(glyphs, cycle, b"x" * 764 + b"\r"),
        "cr_second_to_last.bin": block(glyphs, cycle, b"x" * 763 + b"\r\n"),
        "no_line_end.bin": block(glyphs, cycle, b"y" * 765),
        "cut_in_glyphs.bin": glyphs[:2560],
        "cut_at_cycle.bin": glyphs,
        "cut_in_cycle.bin": glyphs + cycle[:100],
        "cut_at_message.bin": glyphs + cycle,
        "cut_in_message.bin": glyphs + cycle + bytes(255 - b for b in text[:300]),
        "picture_empty.bin": glyphs + cycle + bytes(255 - b for b in text),
    }
    return seeds


def pack_seeds(source_dir):
    seeds = {}
    for name in ("message.txt", "font.txt", "colours.txt"):
        with open(os.path.join(source_dir, "data", name), "rb") as f:
            seeds["stored_" + name] = f.read()
    font = seeds["stored_font.txt"]
    colours = seeds["stored_colours.txt"]
    seeds["font_glyph_twice.txt"] = font + font[:400]
    seeds["font_short_row.txt"] = font.replace(b"........", b".......", 1)
    seeds["colours_value_64.txt"] = colours.replace(b"0 0 30", b"0 0 64", 1)
    seeds["colours_255_lines.txt"] = b"\n".join(colours.split(b"\n")[:-2])
    seeds["message_not_utf8.txt"] = b"Gr\xfc\xdfe \xe2\x82"
    seeds["message_not_cp437.txt"] = "Emoji \U0001F600 and \u20AC".encode()
    seeds["message_too_long.txt"] = b"x" * 800
    seeds["message_crlf.txt"] = b"one\r\ntwo\rthree\n\xef\xbb\xbfbom"
    return seeds


def pack_info_seeds(block):
    def show(base, packed, tail):
        code = bytearray(i * 7 + 1 & 0xFF for i in range(base))
        code[0:2] = b"MZ"
        code[10:10 + 24] = b"VELMORA:BASE:v1\x00" + struct.pack("<II", base, packed)
        return bytes(code) + tail

    return {
        "packed_show.bin": show(120, 1, block),
        "never_packed.bin": show(120, 0, block),
        "base_past_end.bin": show(120, 1, block)[:1000],
        "two_marks.bin": show(120, 1, block) + show(60, 1, b""),
        "cut_message.bin": show(120, 1, block[:6000]),
    }


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    source_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    corpus = os.path.join(source_dir, "tests", "fuzz", "corpus")
    pictures = picture_seeds(source_dir)
    write(os.path.join(corpus, "picture"), pictures)
    loaders = loader_seeds(source_dir, pictures["bits4_24x16.gif"])
    write(os.path.join(corpus, "loaders"), loaders)
    write(os.path.join(corpus, "pack_info"), pack_info_seeds(loaders["typical.bin"]))
    write(os.path.join(corpus, "pack_readers"), pack_seeds(source_dir))


if __name__ == "__main__":
    main()
