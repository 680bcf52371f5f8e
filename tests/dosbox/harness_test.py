#!/usr/bin/env python3
# harness_test.py -- the DOSBox harness on programs of its own (tests/dosbox/progs): exit codes,
# standard output, the text page, the machine type, LOADFIX, screenshots and recordings read
# back as palette indices and 6-bit colours, and a program that never ends
#
# usage: harness_test.py BUILD_DIR SOURCE_DIR   (exit 77: DOSBox, Xvfb, xdotool or ffmpeg missing)
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_run as dr  # noqa: E402
from dosbox_run import check  # noqa: E402


def testvbe_palette6(i):
    """The palette TESTVBE loads: entry i = (i & 63, (i >> 2) & 63, 63 - (i & 63))."""
    return bytes((i & 63, (i >> 2) & 63, 63 - (i & 63)))


def check_testvbe_frame(indices, palette8, what):
    """Line 0 holds indices 0..255 then 0, line 410 (in bank 4) 255..0; entries 1 to 255 are
    TESTVBE's colours once turned back into 6 bits."""
    palette6 = palette8.translate(dr.DOSBOX_TO_6BIT)
    check(indices[:256] == bytes(range(256)) and indices[256:640] == bytes(384),
          what + ": line 0 holds indices 0 to 255, then 0")
    check(indices[410 * 640:410 * 640 + 256] == bytes(range(255, -1, -1)),
          what + ": line 410 (bank 4) holds indices 255 to 0")
    check(all(palette6[3 * i:3 * i + 3] == testvbe_palette6(i) for i in range(1, 256)),
          what + ": palette entries 1 to 255 are the 6-bit values written to the DAC")
    # The expansion DOSBox uses, (v << 2) | (v >> 4): one to one, so back to 6 bits is exact.
    check(all(palette8[3 * i + 2] == ((63 - (i & 63)) << 2 | (63 - (i & 63)) >> 4) for i in range(1, 256)),
          what + ": 8-bit components are (v << 2) | (v >> 4)")


def main():
    skipped = dr.why_skipped("dosbox harness")
    if skipped:
        print(skipped)
        return 77
    progs = dr.build_progs(tempfile.mkdtemp(prefix="dosbox-progs-"))

    # A run with a key, a screenshot and a recording: everything the show tests rely on.
    # The key comes once the recording being written holds 120 frames, whatever the host's load.
    run = dr.DosboxRun(progs["testvbe"], "201", record=True, frame_keys=[(120, "x")], shots=[(1.0, "vesa")],
                       until=30, progs_dir=os.path.dirname(progs["testvbe"]))
    result = run.run()
    try:
        check(result.exit_code == 201, "exit code 201 read back through the errorlevel lines (got %r)"
              % result.exit_code)
        check(result.stdout == "stdout line\r\n", "standard output captured (got %r)" % result.stdout)
        check(result.text is not None and result.text.row(0) == "TESTVBE KEY x",
              "the key typed reached the program and the text page reads back by characters")
        if result.text:
            check(result.text.bios_mode == 3 and (result.text.cursor_row, result.text.cursor_column) == (0, 13),
                  "text mode 3 with the cursor after the line")
            check(result.text.attribute(0, 0) == 0x07, "the line's attribute 07h")
            check(result.text.rom_font is True, "character block 0 holds the ROM font after a mode set")
        vesa = [p for p in result.recordings if dr.video_size(p) == (640, 480)]
        check(len(vesa) == 1, "one 640 x 480 recording among %d" % len(result.recordings))
        if vesa:
            frames = list(dr.pal8_frames(vesa[0]))
            check(dr.recorded_frames(vesa[0]) == len(frames),
                  "the frame chunks counted in the AVI (%d) are the frames ffmpeg decodes (%d)"
                  % (dr.recorded_frames(vesa[0]), len(frames)))
            ours = [(i, p) for i, p in frames
                    if all(p[3 * e:3 * e + 3] == frames[0][1][3 * e:3 * e + 3] for e in range(1, 256))]
            reds = [p[0] >> 2 for _, p in ours]
            # A frame lost or doubled breaks the step of 1.
            check(len(ours) >= 120, "the key came after 120 recorded frames (%d)" % len(ours))
            steps = [(b - a) % 64 for a, b in zip(reds, reds[1:])]
            check(all(s == 1 for s in steps), "one frame per retrace: DAC entry 0 steps by 1 from frame to frame "
                  "(steps other than 1: %s)" % sorted(set(steps) - {1}))
            check_testvbe_frame(*ours[len(ours) // 2], "a recorded frame")
        check("vesa" in result.shots, "the screenshot was taken")
        if "vesa" in result.shots:
            shot = list(dr.pal8_frames(result.shots["vesa"]))
            check(len(shot) == 1 and len(shot[0][0]) == 640 * 480, "the screenshot is one 640 x 480 indexed image")
            check_testvbe_frame(*shot[0], "the screenshot")
    finally:
        run.cleanup()

    # The machine type reaches DOSBox: vgaonly has no VBE. The errorlevel lines' ends, 0 and 255.
    for code in (0, 255):
        run = dr.DosboxRun(progs["testvbe"], str(code), machine="vgaonly", until=30,
                           progs_dir=os.path.dirname(progs["testvbe"]))
        result = run.run()
        run.cleanup()
        check(result.exit_code == code, "vgaonly, code %d: exit code %r" % (code, result.exit_code))
        check(result.text is not None and result.text.row(0) == "NO VBE", "vgaonly, code %d: \"NO VBE\"" % code)

    # LOADFIX takes memory away from the program, as a short-heap test needs.
    free = {}
    for kb in (None, 200):
        run = dr.DosboxRun(progs["memfree"], loadfix_kb=kb, until=30, progs_dir=os.path.dirname(progs["memfree"]))
        result = run.run()
        run.cleanup()
        free[kb] = result.exit_code
    check(None not in free.values() and 45 <= free[None] - free[200] <= 55,
          "LOADFIX -200 leaves about 200 KB less (4 KB units: %r)" % free)

    # One glyph changed in character block 0 is seen.
    run = dr.DosboxRun(progs["fontset"], until=30, progs_dir=os.path.dirname(progs["fontset"]))
    result = run.run()
    run.cleanup()
    check(result.text is not None and result.text.rom_font is False,
          "one glyph loaded over the ROM font: block 0 no longer holds it")

    # A program that never ends: the run stops at its limit and says so, with no exit code.
    run = dr.DosboxRun(progs["testvbe"], "1", until=3, progs_dir=os.path.dirname(progs["testvbe"]))
    result = run.run()
    run.cleanup()
    check(result.timed_out and result.exit_code is None and result.text is None,
          "a program still running at the limit: timed out, no exit code, no text page")

    return dr.exit_status()


if __name__ == "__main__":
    sys.exit(main())
