#!/usr/bin/python3
# decode_profile.py DOS_BUILD_DIR [--whole-show] -- where the DOS program's decode spends its
# instructions: VELMORA.EXE run from its start to FadeIn (the stored picture decoded) on a
# stand-in PC, instructions counted per function of the link map, and the deepest stack.
#
# The stand-in is the unicorn CPU emulator (Debian's python3-unicorn, hence /usr/bin/python3)
# with just the DOS and BIOS calls the show makes: files on the host, memory blocks, a VBE card
# with mode 101h and a 64 KB window. DOSBox at its default cycles runs 3000 instructions a
# millisecond (a string instruction's repetitions count one each), so the count stands for
# DOSBox's decode time, without DOSBox's dependence on a loaded host. --whole-show runs on to
# the program's end (a key 200 retraces into the ticker) for the stack figure of the whole show.
import argparse
import bisect
import re
import struct
import subprocess
import sys
from collections import Counter

try:
    from unicorn import Uc, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE, UC_HOOK_INTR, UC_HOOK_INSN
    from unicorn import x86_const as x86
except ImportError:
    print("decode_profile: python3-unicorn is missing (scripts/install-deps.sh test installs it)")
    sys.exit(1)

PSP = 0x0800                 # the program's PSP; its one segment follows
SEGMENT = PSP + 0x10
ENVIRONMENT = 0x0700
HEAP = (0x1900, 0xA000)      # paragraphs DOS hands out
STUBS = 0xF0000              # vector n leads to INT n; IRET here, which the hook answers
MODE_LIST = 0xC0100
DOSBOX_PER_MS = 3000
STACK_TOP = 0xFFF0
KEY_AFTER_RETRACES = 200


def read_map(map_path):
    """The code sections (start, size, name) and the symbols (address -> name) of the link map."""
    lines = open(map_path).read().split("\n")
    sections, symbols = [], {}
    for i, line in enumerate(lines):
        m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
        if not m and re.match(r"^ \.text\S*\s*$", line) and i + 1 < len(lines):
            m2 = re.match(r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", lines[i + 1])
            if m2:
                m = (line.strip(), m2.group(1), m2.group(2))
        elif m:
            m = (m.group(1), m.group(2), m.group(3))
        if m:
            sections.append((int(m[1], 16), int(m[2], 16), m[0]))
        s = re.match(r"\s+0x([0-9a-f]{8})\s+([A-Za-z_].*)$", line)
        if s and "=" not in s.group(2):
            symbols[s.group(2).strip()] = int(s.group(1), 16)
    sections.sort()
    return sections, symbols


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.split("\n")
    return dict(zip(names, out))


class StandIn:
    """A PC just big enough for the show's start, decode and (--whole-show) the rest."""

    def __init__(self, exe_path, entry_name, stop_address, ticker_address):
        data = open(exe_path, "rb").read()
        last, pages = struct.unpack_from("<HH", data, 2)
        image_end = pages * 512 - ((512 - last) if last else 0)
        header = struct.unpack_from("<H", data, 8)[0] * 16
        sp, ip = struct.unpack_from("<H", data, 0x10)[0], struct.unpack_from("<H", data, 0x14)[0]
        self.exe_path = exe_path
        self.mu = mu = Uc(UC_ARCH_X86, UC_MODE_16)
        mu.mem_map(0, 0x110000)
        mu.mem_write(SEGMENT * 16, data[header:image_end])
        path = ("C:\\" + entry_name).encode()
        mu.mem_write(ENVIRONMENT * 16, b"PATH=C:\\\x00\x00\x01\x00" + path + b"\x00")
        psp = bytearray(256)
        psp[0:2] = b"\xcd\x20"
        struct.pack_into("<H", psp, 0x2C, ENVIRONMENT)
        psp[0x81] = 0x0D
        mu.mem_write(PSP * 16, bytes(psp))
        for n in range(256):
            mu.mem_write(STUBS + n * 4, bytes([0xCD, n, 0xCF, 0x90]))
            mu.mem_write(n * 4, struct.pack("<HH", n * 4, STUBS >> 4))
        mu.mem_write(0x41A, struct.pack("<HH", 0x1E, 0x1E))      # the type-ahead buffer, empty
        mu.mem_write(MODE_LIST, struct.pack("<HH", 0x101, 0xFFFF))
        self.blocks = {}
        self.files = {}
        self.retrace = 0
        self.ticker_retraces = None
        self.exit_code = None
        self.counts = Counter()
        self.least_sp = STACK_TOP
        base = SEGMENT * 16
        mu.hook_add(UC_HOOK_INTR, self._interrupt)
        mu.hook_add(UC_HOOK_INSN, self._in, None, 1, 0, x86.UC_X86_INS_IN)
        mu.hook_add(UC_HOOK_INSN, lambda *a: None, None, 1, 0, x86.UC_X86_INS_OUT)
        mu.hook_add(UC_HOOK_CODE, self._count, None, base, base + 0xFFFF)
        if stop_address is not None:
            mu.hook_add(UC_HOOK_CODE, lambda uc, *a: uc.emu_stop(), None, base + stop_address, base + stop_address)
        if ticker_address is not None:
            mu.hook_add(UC_HOOK_CODE, self._ticker, None, base + ticker_address, base + ticker_address)
        for reg, value in ((x86.UC_X86_REG_CS, SEGMENT), (x86.UC_X86_REG_SS, SEGMENT), (x86.UC_X86_REG_DS, PSP),
                           (x86.UC_X86_REG_ES, PSP), (x86.UC_X86_REG_SP, sp)):
            mu.reg_write(reg, value)
        self.entry = base + ip

    def run(self):
        self.mu.emu_start(self.entry, 0xFFFFFFFF)

    # --- hooks

    def _count(self, uc, address, size, user):
        self.counts[address] += 1
        sp = uc.reg_read(x86.UC_X86_REG_SP)
        if sp < self.least_sp:
            self.least_sp = sp

    def _ticker(self, uc, address, size, user):
        self.ticker_retraces = 0

    def _in(self, uc, port, size, user):
        if port != 0x3DA:
            return 0
        self.retrace ^= 8                   # every read flips the retrace bit: no wait lasts
        if self.ticker_retraces is not None:
            self.ticker_retraces += 1
            if self.ticker_retraces == 2 * KEY_AFTER_RETRACES:
                uc.mem_write(0x41C, struct.pack("<H", 0x20))
                uc.mem_write(0x41E, struct.pack("<H", 0x3920))   # Space
        return self.retrace

    def _reg(self, name):
        return self.mu.reg_read(getattr(x86, "UC_X86_REG_" + name))

    def _set(self, name, value):
        self.mu.reg_write(getattr(x86, "UC_X86_REG_" + name), value)

    def _flag(self, bit, on):
        # The flags the caller pushed lie under the stub's return address (IP, CS, FLAGS).
        at = self._reg("SS") * 16 + self._reg("SP") + 4
        flags = struct.unpack("<H", self.mu.mem_read(at, 2))[0]
        self.mu.mem_write(at, struct.pack("<H", (flags | bit) if on else (flags & ~bit)))

    def _largest_free(self):
        best, at = 0, HEAP[0]
        for s in sorted(self.blocks):
            best = max(best, s - 1 - at)
            at = s + self.blocks[s]
        return max(best, HEAP[1] - at - 1)

    def _allocate(self, paragraphs):
        at = HEAP[0]
        for s in sorted(self.blocks):
            if s - 1 - at >= paragraphs:
                break
            at = s + self.blocks[s]
        if at + 1 + paragraphs > HEAP[1]:
            return None
        self.blocks[at + 1] = paragraphs
        return at + 1

    def _interrupt(self, uc, vector, user):
        ax = self._reg("AX")
        ah = ax >> 8
        carry = lambda on: self._flag(1, on)
        if vector == 0x21:
            if ah == 0x30:
                self._set("AX", 5)
            elif ah == 0x48:
                want = self._reg("BX")
                block = self._allocate(want) if want != 0xFFFF else None
                if block is None:
                    self._set("BX", self._largest_free())
                    self._set("AX", 8)
                carry(block is None)
                if block is not None:
                    self._set("AX", block)
            elif ah == 0x49:
                carry(self.blocks.pop(self._reg("ES"), None) is None)
            elif ah == 0x3D:
                handle = 5 + len(self.files)
                self.files[handle] = open(self.exe_path, "rb")
                self._set("AX", handle)
                carry(False)
            elif ah == 0x42:
                f = self.files[self._reg("BX")]
                f.seek(self._reg("CX") << 16 | self._reg("DX"))
                self._set("AX", f.tell() & 0xFFFF)
                self._set("DX", f.tell() >> 16)
                carry(False)
            elif ah == 0x3F:
                got = self.files[self._reg("BX")].read(self._reg("CX"))
                uc.mem_write(self._reg("DS") * 16 + self._reg("DX"), got)
                self._set("AX", len(got))
                carry(False)
            elif ah == 0x3E:
                self.files.pop(self._reg("BX")).close()
                carry(False)
            elif ah == 0x40:
                text = bytes(uc.mem_read(self._reg("DS") * 16 + self._reg("DX"), self._reg("CX")))
                sys.stdout.write(text.decode("cp437"))
                self._set("AX", len(text))
                carry(False)
            elif ah == 0x4C:
                self.exit_code = ax & 0xFF
                uc.emu_stop()
            elif ah in (0x25, 0x4A):
                carry(False)
        elif vector == 0x10:
            es_di = self._reg("ES") * 16 + self._reg("DI")
            if ax == 0x4F00:
                block = bytearray(256)
                block[0:4] = b"VESA"
                struct.pack_into("<HHH", block, 4, 0x102, 0, 0)
                struct.pack_into("<HH", block, 0x0E, MODE_LIST & 0xFFFF, 0xC000)
                uc.mem_write(es_di, bytes(block))
                self._set("AX", 0x4F)
            elif ax == 0x4F01:
                block = bytearray(256)
                struct.pack_into("<HBBHH", block, 0, 0x1B, 7, 0, 64, 64)
                uc.mem_write(es_di, bytes(block))
                self._set("AX", 0x4F)
            elif ax in (0x4F02, 0x4F05):
                self._set("AX", 0x4F)
            elif ah == 0x03:
                self._set("CX", 0x0607)
                self._set("DX", 0)
            elif ax == 0x1130:
                self._set("ES", 0xF000)
                self._set("BP", 0x1000)
        elif vector == 0x16:
            head, tail = struct.unpack("<HH", uc.mem_read(0x41A, 4))
            self._flag(0x40, head == tail)
            key = 0 if head == tail else struct.unpack("<H", uc.mem_read(0x400 + head, 2))[0]
            self._set("AX", key)
            if ah == 0x00 and head != tail:
                uc.mem_write(0x41A, struct.pack("<H", head + 2))
        elif vector == 0x15:
            carry(False)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build_dir")
    parser.add_argument("--whole-show", action="store_true")
    parser.add_argument("--functions", type=int, default=12)
    args = parser.parse_args()
    sections, symbols = read_map(args.build_dir + "/velmora-dos-code.bin.map")
    stop = None if args.whole_show else symbols["FadeIn()"]
    pc = StandIn(args.build_dir + "/VELMORA.EXE", "VELMORA.EXE", stop, symbols["RunScroller()"])
    pc.run()

    starts = [s[0] for s in sections]
    per = Counter()
    for address, n in pc.counts.items():
        offset = address - SEGMENT * 16
        i = bisect.bisect_right(starts, offset) - 1
        name = sections[i][2] if i >= 0 and offset < sections[i][0] + sections[i][1] else "(start-up and gate)"
        per[name.replace(".text.", "", 1)] += n
    total = sum(pc.counts.values())
    what = "the whole show (exit code %s)" % pc.exit_code if args.whole_show else "start-up and decode, to FadeIn"
    print("%s: %d instructions = %.2f s at DOSBox's %d a ms" % (what, total, total / DOSBOX_PER_MS / 1000,
                                                                   DOSBOX_PER_MS))
    names = demangle([n for n, _ in per.most_common(args.functions)])
    for name, n in per.most_common(args.functions):
        print("  %10d %5.1f %%  %s" % (n, 100.0 * n / total, names[name]))
    print("stack: %d bytes at the deepest (SP %04Xh)" % (STACK_TOP - pc.least_sp, pc.least_sp))


if __name__ == "__main__":
    main()
