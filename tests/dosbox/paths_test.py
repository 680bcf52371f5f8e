#!/usr/bin/env python3
# paths_test.py -- the DOS program's other ends in DOSBox, each against our virtual PC given the
# same case: no VBE, the H and /h arguments, a program file cut inside its glyph table, a heap
# too short for the decoder, Esc and another key while the picture is decoded. Exit code, standard output (the run-time error line), the video mode
# at the end and the text screen by characters must agree. (Damaged pictures: show_test.py.)
#
# usage: paths_test.py BUILD_DIR SOURCE_DIR
# The DOS program is BUILD_DIR/../dos/VELMORA.EXE (make dos); exit 77 when it or a tool is missing.
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_run as dr  # noqa: E402

from dosbox_run import changed_alike, check  # noqa: E402

GLYPH_CUT = 2560                     # bytes into the resource block: inside the glyph table
PICTURE_SECTION = 6653               # the picture's place in the resource block
BAND = range(419 * 640, 459 * 640)   # the ticker's band: it moves, the rest of the screen stays


def run_virtual(show, args, options, work):
    """The show on our virtual PC from a folder of its own: exit code, standard output, the end
    state and, with --dump=T:DIR options, those dumps."""
    folder = tempfile.mkdtemp(dir=work)
    exe = os.path.join(folder, "velmora.EXE")
    shutil.copyfile(show, exe)
    os.chmod(exe, 0o755)
    end = os.path.join(folder, "end")
    result = subprocess.run([exe, "--display=headless", "--dump=end:" + end] + options + ["--"] + args,
                            capture_output=True, text=True, cwd=folder)
    state = json.load(open(os.path.join(end, "state.json")))
    with open(os.path.join(end, "text.txt"), encoding="utf-8") as f:
        rows = [r.rstrip(" ") for r in f.read().split("\n")[:25]]
    return result.returncode, result.stdout, state, rows + [""] * (25 - len(rows)), folder


# xdotool's names of the keys typed, and our virtual PC's (--keys).
VIRTUAL_KEY_NAMES = {"space": "Space", "Escape": "Esc"}


def compare(label, dos_show, linux_show, work, args=(), machine="svga_s3", card=None, loadfix_kb=None,
            heap=None, keys=(), typed_ahead=(), shot_at=None, rows_expected=None, dos_frames=None):
    """One case on both PCs. keys (Space) and shot_at are virtual seconds on our PC; in DOSBox the
    same seconds after the program started, or with dos_frames=(shot, key) once its recording of
    the show's mode holds that many frames (DOSBox's own time, whatever the host's load).
    typed_ahead: keys (xdotool's names) in the keyboard buffer before the show reads any, so the
    picture decoder meets them: at time 0 on our PC, as the program starts in DOSBox."""
    options = []
    if card:
        options.append("--card=" + card)
    if heap:
        options.append("--heap=%d" % heap)
    typed = ["0:" + VIRTUAL_KEY_NAMES.get(k, k) for k in typed_ahead] + ["%g:Space" % t for t in keys]
    if typed:
        options.append("--keys=" + ",".join(typed))
    if shot_at is not None:
        options.append("--dump=%g:%s" % (shot_at, os.path.join(work, label + "-shot")))
    code, stdout, state, rows, _ = run_virtual(linux_show, list(args), options, work)
    for r, text in (rows_expected or {}).items():
        check(rows[r] == text, "%s: the virtual PC's row %d reads %r" % (label, r, text))

    ahead = [(0.0, k) for k in typed_ahead]
    if dos_frames:
        run = dr.DosboxRun(dos_show, " ".join(args), name="VELMORA.EXE", machine=machine, loadfix_kb=loadfix_kb,
                           record=True, keys=ahead, frame_shots=[(dos_frames[0], "shot")],
                           frame_keys=[(dos_frames[1], "space")], until=120)
    else:
        run = dr.DosboxRun(dos_show, " ".join(args), name="VELMORA.EXE", machine=machine, loadfix_kb=loadfix_kb,
                           keys=ahead + [(t, "space") for t in keys],
                           shots=[(shot_at, "shot")] if shot_at is not None else [], until=60)
    result = run.run()
    try:
        check(result.exit_code == code, "%s: exit code %r, as on the virtual PC (%d)" % (label, result.exit_code, code))
        dos_stdout = result.stdout.replace("\r\n", "\n")
        check(dos_stdout == stdout, "%s: standard output %r as on the virtual PC (%r)" % (label, dos_stdout, stdout))
        if not check(result.text is not None, "%s: the screen was read after the program" % label):
            return code
        dos_mode = "%Xh" % result.text.vbe_mode if result.text.bios_mode != 3 else "03h"
        check(dos_mode == state["video_mode"], "%s: video mode %s at the end, as on the virtual PC (%s)"
              % (label, dos_mode, state["video_mode"]))
        if state["video_mode"] == "03h":
            check(result.text.rows() == rows, "%s: the text screen by characters as on the virtual PC" % label)
            if result.text.rows() != rows:
                for r, (a, b) in enumerate(zip(result.text.rows(), rows)):
                    if a != b:
                        print("        row %d: DOSBox %r, virtual PC %r" % (r, a, b))
            check((result.text.cursor_row, result.text.cursor_column) == (state["cursor_row"], state["cursor_column"]),
                  "%s: the cursor at %d,%d as on the virtual PC" % (label, state["cursor_row"], state["cursor_column"]))
        if shot_at is not None and check("shot" in result.shots, "%s: DOSBox's screenshot" % label):
            (indices, palette8), = list(dr.pal8_frames(result.shots["shot"]))
            dump = os.path.join(work, label + "-shot")
            vram = open(os.path.join(dump, "vram.bin"), "rb").read()[:640 * 480]
            dac = open(os.path.join(dump, "dac.bin"), "rb").read()
            outside = [p for p in range(640 * 480) if p not in BAND and indices[p] != vram[p]]
            check(not outside, "%s: the decoded picture, palette index for index outside the band, as on the "
                  "virtual PC (%d differ%s)" % (label, len(outside), ", first at (%d, %d)"
                                                 % (outside[0] % 640, outside[0] // 640) if outside else ""))
            check(palette8.translate(dr.DOSBOX_TO_6BIT)[:765] == dac[:765],
                  "%s: palette entries 0 to 254 as on the virtual PC" % label)
    finally:
        run.cleanup()
    return code


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    skipped = dr.why_skipped("dosbox paths", build)
    if skipped:
        print(skipped)
        return 77
    dos_exe = dr.dos_program(build)
    linux_exe = os.path.join(build, "velmora.EXE")
    pack = os.path.join(build, "velmora-pack")
    work = tempfile.mkdtemp(prefix="dosbox-paths-")
    try:
        compare("no VBE", dos_exe, linux_exe, work, machine="vgaonly", card="novbe",
                rows_expected={1: "NO VESA-BIOS available"})
        compare("H", dos_exe, linux_exe, work, args=["H"])
        compare("/h", dos_exe, linux_exe, work, args=["/h"])

        # The same cut in both PCs' files, each at its own base.
        dos_cut, linux_cut = changed_alike(pack, (dos_exe, linux_exe), work, "cut",
                                           lambda data, base: data[:base + GLYPH_CUT])
        compare("cut inside the glyph table", dos_cut, linux_cut, work)

        # Too little memory for the decoder's buffers: LOADFIX in DOSBox, --heap on the virtual PC.
        compare("short heap", dos_exe, linux_exe, work, loadfix_kb=SHORT_HEAP_LOADFIX_KB, heap=SHORT_HEAP_BYTES)

        # Keys the picture decoder meets: Esc ends the program at once with exit code 1, the
        # screen left in mode 101h; any other key is taken and the show goes on, so that the
        # ticker runs until a later key and the screen in it is the picture's on both PCs.
        code = compare("Esc while the picture is decoded", dos_exe, linux_exe, work, typed_ahead=["Escape"])
        check(code == 1, "Esc while the picture is decoded: exit code 1 on the virtual PC (%d)" % code)
        compare("another key while the picture is decoded", dos_exe, linux_exe, work, typed_ahead=["a"], keys=[15],
                shot_at=14, dos_frames=(TICKER_SHOT_FRAMES, TICKER_SHOT_FRAMES + 20))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return dr.exit_status()


# DOSBox's prompt leaves a program about 633 KB; LOADFIX takes this much of it (about 150 KB are
# left), so that the program loads but its decoder cannot have its buffers. On the virtual PC a
# heap of this size does the same.
SHORT_HEAP_LOADFIX_KB = 480
# DOSBox's recording of mode 101h at this many frames is inside the ticker: after the decode (up
# to 7 s) and the fade-in's 512 frames.
TICKER_SHOT_FRAMES = 1100
SHORT_HEAP_BYTES = 60000

if __name__ == "__main__":
    sys.exit(main())
