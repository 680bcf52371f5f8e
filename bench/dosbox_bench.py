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



def frame_rate(avi):
    import subprocess
    rate = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                           "-of", "csv=p=0", avi], capture_output=True, text=True, check=True).stdout.strip()
    num, den = rate.split("/")
    return int(num) / int(den)


def free_at_prompt_kb():
    """What DOSBox's prompt leaves a program: MEMFREE's largest free block once it has shrunk
    itself to 64 KB, and those 64 KB (4 KB steps)."""
    progs = dr.build_progs(tempfile.mkdtemp(prefix="dosbox-progs-"))
    run = dr.DosboxRun(progs["memfree"], until=30, progs_dir=os.path.dirname(progs["memfree"]))
    result = run.run()
    run.cleanup()
    return result.exit_code * 4 + 64


def plays_with(dos_exe, free_kb, total_kb):
    """Whether the show plays to its normal end with about free_kb of the total_kb of conventional
    memory the prompt leaves."""
    # A key in the fade-in ends the ticker at its first frame; one the decoder takes (a slow
    # decode) is followed by more.
    run = dr.DosboxRun(dos_exe, loadfix_kb=total_kb - free_kb, keys=[(3.0, "space"), (15.0, "space"),
                                                                          (30.0, "space")], until=60)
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

    run = dr.DosboxRun(dos_exe, record=True, keys=[(28.0, "space")], until=70)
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
        if first <= 1:
            print("  (drawing already in the first recorded frames: DOSBox records a new mode from its 5th "
                  "frame or so, so the decode may have begun up to 4 frames earlier)")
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
        total = free_at_prompt_kb()
        print("memory: DOSBox's prompt leaves a program %d KB" % total)
        low, high = 64, total                   # fails at low (assumed), plays at high (checked)
        ok, code = plays_with(dos_exe, high, total)
        if not ok:
            print("memory: the show does not play with all of the %d KB (exit code %r)" % (high, code))
            return 1
        while high - low > 8:
            middle = (low + high) // 2
            if plays_with(dos_exe, middle, total)[0]:
                high = middle
            else:
                low = middle
        print("memory: plays with %d KB of free conventional memory, not with %d KB; 256 KB: %s"
              % (high, low, "plays" if plays_with(dos_exe, 256, total)[0] else "does not play"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
