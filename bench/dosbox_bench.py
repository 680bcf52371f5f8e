#!/usr/bin/env python3
# dosbox_bench.py -- the DOS program in DOSBox at its default cycles: how long the stored picture
# takes to decode, whether the ticker moves at every retrace, and how little free conventional
# memory the show still plays in
#
# usage: dosbox_bench.py BUILD_DIR [--no-memory]   (make bench-dos)
# Times are DOSBox's own: counted in its recorded frames at 70 Hz, so a loaded host does not
# change them (DOSBox slows its clock down with the host).
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dosbox"))
import dosbox_run as dr  # noqa: E402
import show_frames as sf  # noqa: E402

DOSBOX_FREE_KB = 569       # what DOSBox leaves a program (INT 21h/48h, BX = FFFFh: 583,104 bytes)


def frame_rate(avi):
    import subprocess
    rate = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                           "-of", "csv=p=0", avi], capture_output=True, text=True, check=True).stdout.strip()
    num, den = rate.split("/")
    return int(num) / int(den)


def plays_with(dos_exe, free_kb):
    """Whether the show plays to its normal end with about free_kb of conventional memory."""
    run = dr.DosboxRun(dos_exe, loadfix_kb=DOSBOX_FREE_KB - free_kb, keys=[(3.0, "space")], until=60)
    result = run.run()
    run.cleanup()
    return result.exit_code == 0 and result.text is not None and result.text.bios_mode == 3, result.exit_code


def main(argv):
    build = os.path.abspath(argv[0])
    dos_exe = dr.dos_program(build)
    if dr.missing_tools():
        print("dosbox_bench: missing %s (scripts/install-deps.sh test)" % ", ".join(dr.missing_tools()))
        return 1
    if not dos_exe:
        print("dosbox_bench: build/dos/VELMORA.EXE is missing (make dos builds it)")
        return 1
    print("DOS program: %s, %d bytes" % (dos_exe, os.path.getsize(dos_exe)))

    run = dr.DosboxRun(dos_exe, record=True, keys=[(21.0, "space")], until=60)
    result = run.run()
    try:
        vesa = [p for p in result.recordings if dr.video_size(p) == (640, 480)]
        if result.exit_code != 0 or len(vesa) != 1:
            print("dosbox_bench: the show did not run to its end (exit code %r, recordings %s)"
                  % (result.exit_code, result.recordings))
            return 1
        fps = frame_rate(vesa[0])
        dos = sf.DosboxFrames(vesa[0])
        blanked, anchor = dos.anchor()
        first, last, frames = dos.decode_frames(blanked)
        print("decode of the stored picture: %d frames at %.3f Hz = %.3f s (drawing seen in frames %d to %d; "
              "mode set to fade-in start: %.3f s)" % (frames, fps, frames / fps, first, last, blanked / fps))
        ticker = dos.ticker_span(anchor)
        bare = dos.band[ticker[0] - 1]
        still = [n for n in range(ticker[0] + 1, ticker[1] + 1)
                 if dos.band[n] == dos.band[n - 1] and dos.band[n] != bare]
        print("ticker: %d frames (%.1f s), %d where it did not move%s" % (
            ticker[1] - ticker[0] + 1, (ticker[1] - ticker[0] + 1) / fps, len(still),
            (": " + ", ".join(map(str, still[:20]))) if still else ""))
    finally:
        run.cleanup()

    if "--no-memory" not in argv:
        # The least free memory, in steps of 8 KB, in which the show still plays to its end.
        low, high = 64, DOSBOX_FREE_KB          # fails at low (assumed), plays at high (checked)
        ok, code = plays_with(dos_exe, high)
        if not ok:
            print("memory: the show does not play with all of DOSBox's %d KB (exit code %r)" % (high, code))
            return 1
        while high - low > 8:
            middle = (low + high) // 2
            if plays_with(dos_exe, middle)[0]:
                high = middle
            else:
                low = middle
        print("memory: plays with %d KB of free conventional memory, not with %d KB; 256 KB: %s"
              % (high, low, "plays" if plays_with(dos_exe, 256)[0] else "does not play"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
