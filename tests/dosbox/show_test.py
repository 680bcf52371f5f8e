#!/usr/bin/env python3
# show_test.py -- the DOS program in DOSBox draws the frames our virtual PC draws: the stored
# show, and a show packed with --dos from a photograph under another name, each from the first
# fade-in frame through more than 10 s of ticker and the fade-out, frame for frame in 6-bit
# colour; the ticker moves at every retrace; the show ends with exit code 0 in text mode with
# the screen our virtual PC ends with. Damaged pictures (cut in the image data, codes beyond the
# string table) decode to the same palette indices and palette on both PCs.
#
# usage: show_test.py BUILD_DIR SOURCE_DIR
# The DOS program is BUILD_DIR/../dos/VELMORA.EXE (make dos). Exit 77 when it or DOSBox, Xvfb,
# xdotool or ffmpeg is missing. KEEP_WORK=1 keeps the recordings and says where.
import filecmp
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_run as dr  # noqa: E402
import show_frames as sf  # noqa: E402
from dosbox_run import block_base, changed_alike, check  # noqa: E402
from paths_test import PICTURE_SECTION, compare  # noqa: E402

# Space once DOSBox's recording of mode 101h holds this many frames (32.9 s of its own time): the
# decode, the fade-in's 512 frames, then more than 10 s of ticker. The decode's speed is a
# benchmark's (make bench-dos), not this test's: any decode up to 15 s leaves the 10 s of ticker.
KEY_AT_FRAMES = 2300
TICKER_FRAMES_MIN = 700  # 10 s at DOSBox's 70 Hz


def text_rows(path):
    with open(path, encoding="utf-8") as f:
        rows = f.read().split("\n")
    return [r.rstrip(" ") for r in rows[:25]] + [""] * (25 - len(rows[:25]))


def compare_show(label, dos_show, dos_name, linux_show, work):
    print("-- %s" % label, flush=True)
    run = dr.DosboxRun(dos_show, name=dos_name, record=True, frame_keys=[(KEY_AT_FRAMES, "space")], until=150,
                       keep=os.path.join(work, label) if os.environ.get("KEEP_WORK") else None)
    result = run.run()
    try:
        if not check(result.exit_code == 0 and not result.timed_out,
                     "%s: DOSBox: exit code 0 (got %r%s)" % (label, result.exit_code,
                                                            ", timed out" if result.timed_out else "")):
            print(result.stdout)
        vesa = [p for p in result.recordings if dr.video_size(p) == (640, 480)]
        if not check(len(vesa) == 1, "%s: one 640 x 480 recording (%s)" % (label, result.recordings)):
            return
        dos = sf.DosboxFrames(vesa[0])
        end_dump = os.path.join(work, label + "-end")
        comparison = sf.Comparison(dos, linux_show, work, vpc_extra=["--dump=end:" + end_dump])
        ticker = comparison.ticker_frames()
        check(ticker >= TICKER_FRAMES_MIN, "%s: %d frames (%.1f s) of ticker recorded" % (label, ticker, ticker / 70.0))
        check(comparison.aligned(),
              "%s: the virtual PC's fade-out starts at the same retrace as DOSBox's (%d runs)"
              % (label, comparison.runs))
        check(abs(comparison.slip) < sf.Comparison.SLIP_MAX,
              "%s: the ticker's first frame %d retrace(s) %s on DOSBox than on the virtual PC" % (
                  label, abs(comparison.slip), "later" if comparison.slip <= 0 else "earlier"))
        compared = comparison.compared()
        bad = comparison.mismatches()
        check(not bad, "%s: %d frames from the first fade-in frame to the end of the fade-out are equal "
              "(fade-in %d, ticker %d, fade-out %d)" % (label, compared, comparison.ticker[0] - comparison.dos_anchor,
                                                        ticker, comparison.last_frame() - comparison.ticker[1]))
        for k in bad[:3]:
            print("        " + comparison.describe(k))
        if len(bad) > 3:
            print("        ... %d frames differ in all, the last at %d" % (len(bad), bad[-1]))
        still = comparison.still_ticker_frames()
        check(not still, "%s: the ticker moved at every retrace at DOSBox's default cycles (still: %s)"
              % (label, still[:10]))

        # The end: text mode 3, the screen and cursor as on the virtual PC.
        state = json.load(open(os.path.join(end_dump, "state.json")))
        if check(result.text is not None, "%s: the text page was read after the show" % label):
            check(result.text.bios_mode == 3 and state["video_mode"] == "03h", "%s: text mode 3 at the end" % label)
            check(result.text.rows() == text_rows(os.path.join(end_dump, "text.txt")),
                  "%s: the text screen at the end, by characters, as on the virtual PC" % label)
            check(result.text.rom_font is True and state["rom_font_in_block0"] is True,
                  "%s: the ROM font back in character block 0 after the flipped one, as on the virtual PC" % label)
            check((result.text.cursor_row, result.text.cursor_column) == (state["cursor_row"], state["cursor_column"]),
                  "%s: the cursor at the end as on the virtual PC (%d,%d)" % (label, state["cursor_row"],
                                                                             state["cursor_column"]))
            check("%04Xh" % result.text.cursor_shape == state["cursor_shape"],
                  "%s: the cursor shape %s as on the virtual PC" % (label, state["cursor_shape"]))
    finally:
        if os.environ.get("KEEP_WORK"):
            print("kept", run.work)
        else:
            run.cleanup()


def main():
    build = os.path.abspath(sys.argv[1])
    skipped = dr.why_skipped("dosbox show", build)
    if skipped:
        print(skipped)
        return 77
    dos_exe = dr.dos_program(build)
    work = tempfile.mkdtemp(prefix="dosbox-show-")

    linux_exe = os.path.join(build, "velmora.EXE")
    compare_show("stored show", dos_exe, "VELMORA.EXE", linux_exe, work)

    # Damaged pictures in both PCs' files, each at its own base: the decoded screen during the
    # ticker (indices outside the band, palette entries 0 to 254), the end as well.
    pack = os.path.join(build, "velmora-pack")
    picture_length = os.path.getsize(linux_exe) - block_base(pack, linux_exe) - PICTURE_SECTION
    damaged = open(os.path.join(os.path.abspath(sys.argv[2]), "tests", "fuzz", "corpus", "picture",
                                "codes_beyond_next_free.gif"), "rb").read()
    cases = (("picture cut in its image data",
              lambda data, base: data[:base + PICTURE_SECTION + picture_length // 2]),
             ("picture with codes beyond the next free one",
              lambda data, base: data[:base + PICTURE_SECTION] + damaged))
    for n, (label, make) in enumerate(cases):
        dos_damaged, linux_damaged = changed_alike(pack, (dos_exe, linux_exe), work, "damaged-%d" % n, make)
        # In the ticker: 14 s on our PC; in DOSBox after 980 frames of mode 101h (the decode, the
        # fade-in's 512 frames, then some 6 s of ticker).
        compare(label, dos_damaged, linux_damaged, work, keys=[15], shot_at=14, dos_frames=(980, 1000))

    if os.environ.get("VELMORA_PACK_QUANTISES") == "0":
        print("photograph: skipped: velmora-pack was built without libimagequant")
        return finish(work)
    # A photograph packed twice, for each PC; the DOS show under a name of its own.
    pictures = os.path.join(work, "pictures")
    os.makedirs(pictures)
    subprocess.run([os.path.join(build, "make-example-pictures"), pictures], check=True, capture_output=True)
    message = os.path.join(work, "message.txt")
    with open(message, "w") as out:
        out.write("A flower from the example pictures, packed for DOS and for our virtual PC alike.\n")
    pack = os.path.join(build, "velmora-pack")
    linux_show = os.path.join(work, "flower")
    dos_show = os.path.join(work, "FLOWER.EXE")
    picture = os.path.join(pictures, "flower.png")
    # --dos takes the DOS program beside velmora-pack (make dos puts it there); --code names it.
    beside = os.path.join(build, "dos", "VELMORA.EXE")
    dos_code = ["--dos"] if os.path.exists(beside) and filecmp.cmp(beside, dos_exe, shallow=False) \
        else ["--code", dos_exe]
    for extra, target in (([], linux_show), (dos_code, dos_show)):
        subprocess.run([pack, "--picture", picture, "--message", message] + extra + ["-o", target], check=True,
                       capture_output=True)
    compare_show("photograph", dos_show, "FLOWER.EXE", linux_show, work)
    return finish(work)


def finish(work):
    if not os.environ.get("KEEP_WORK"):
        subprocess.run(["rm", "-rf", work])
    return dr.exit_status()


if __name__ == "__main__":
    sys.exit(main())
