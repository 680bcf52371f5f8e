#!/usr/bin/env python3
# program_bench.py DOS_BUILD_DIR -- the DOS program's figures: its file and its one 64 KB
# segment (code, read-only data, data, bss, the stack's room), from the link map
# (velmora-dos-code.bin.map). What it needs of DOSBox (time, free memory) is
# bench/dosbox_bench.py's.
import argparse
import os
import re

SEGMENT = 0x10000
STACK_TOP = 0xFFF0


def segment_parts(map_path):
    text = open(map_path).read()
    def section(name):
        m = re.search(r"^\.%s\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)" % re.escape(name), text, re.M)
        return int(m.group(2), 16) if m else 0
    def symbol(name):
        m = re.search(r"^\s+0x([0-9a-f]+)\s+%s = " % re.escape(name), text, re.M)
        return int(m.group(1), 16)
    bss_end = symbol("__bss_end")
    return {"code": section("text"), "read-only data": section("rodata"), "data": section("data"),
            "bss": section("bss"), "stack room": STACK_TOP - bss_end}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build_dir")
    args = parser.parse_args()
    program = os.path.join(args.build_dir, "VELMORA.EXE")
    code = os.path.join(args.build_dir, "velmora-dos-code.bin")
    print("VELMORA.EXE      %7d bytes (the program %d, the stored show's block %d)" %
          (os.path.getsize(program), os.path.getsize(code), os.path.getsize(program) - os.path.getsize(code)))
    parts = segment_parts(code + ".map")
    for name, size in parts.items():
        print("  %-15s %6d bytes  %5.1f %% of the segment" % (name, size, 100.0 * size / SEGMENT))
    print("  code and data   %6d bytes" % (parts["code"] + parts["read-only data"] + parts["data"]))


if __name__ == "__main__":
    main()
