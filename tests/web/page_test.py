#!/usr/bin/env python3
# page_test.py -- pages made by velmora-pack --html, played in headless Chromium from file://
#
# usage: page_test.py BUILD_DIR SOURCE_DIR
# BUILD_DIR holds velmora.EXE, velmora-pack and the page player (make web).
# VELMORA_PACK_QUANTISES=0 (set by CMake): velmora-pack takes only --verbatim GIFs.
# The functional checks play at fast speed, so a whole show takes seconds.
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, BrowserError  # noqa: E402

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s: exit code %d\n%s" % (" ".join(args), result.returncode, result.stderr))
    return result


def write_png(path, width, height, pixel):
    """An RGB PNG; pixel(x, y) gives (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def play_to_end(page, timeout_s=60):
    page.wait_for("Module.player.state.phase === 'ended'", timeout_s)
    return page.evaluate("JSON.stringify([Module.player.state.exitCode, document.getElementById('screen').width, "
                         "document.getElementById('screen').height])")


# Compares a capture of the page with a PNG made natively: pixels decoded by
# the browser from both files, alpha left aside. Gives "" or what differs.
COMPARE = r"""
(async (capture, nativeBase64) => {
  const pixels = async (blob) => {
    const bitmap = await createImageBitmap(blob, {colorSpaceConversion: "none", premultiplyAlpha: "none"});
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext("2d");
    g.drawImage(bitmap, 0, 0);
    return {w: bitmap.width, h: bitmap.height, data: g.getImageData(0, 0, bitmap.width, bitmap.height).data};
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0));
  const page = await pixels(new Blob([fromBase64(capture.png.split(",")[1])], {type: "image/png"}));
  const native = await pixels(new Blob([fromBase64(nativeBase64)], {type: "image/png"}));
  if (page.w !== native.w || page.h !== native.h) return `size ${page.w}x${page.h}, native ${native.w}x${native.h}`;
  let differ = 0, first = -1;
  for (let i = 0; i < page.data.length; i += 4) {
    if (page.data[i] !== native.data[i] || page.data[i + 1] !== native.data[i + 1] || page.data[i + 2] !== native.data[i + 2]) {
      if (first < 0) first = i / 4;
      ++differ;
    }
  }
  return differ === 0 ? "" : `${differ} pixels differ, the first at (${first % page.w}, ${Math.floor(first / page.w)})`;
})
"""


def compare_captures(page, captures, native_pngs, what):
    check(len(captures) == len(native_pngs), "%s: %d captures (of %d)" % (what, len(captures), len(native_pngs)))
    for i, (capture, native) in enumerate(zip(captures, native_pngs)):
        with open(native, "rb") as f:
            native_b64 = base64.b64encode(f.read()).decode()
        page.evaluate("window.__capture = Module.player.state.captures[%d]" % i)
        result = page.evaluate("(%s)(window.__capture, %r)" % (COMPARE, native_b64), await_promise=True)
        when = "the end" if capture["time"] is None else "%s s" % capture["time"]   # end: Infinity, null in JSON
        check(result == "", "%s: the frame at %s equals the native --screenshot%s" %
              (what, when, "" if result == "" else " (" + result + ")"))


def main():
    build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pack = os.path.join(build, "velmora-pack")
    if not os.path.isfile(os.path.join(build, "velmora-player.html")):
        print("skipped: no page player in %s; `make web` builds it (make test does)" % build)
        return 77
    work = tempfile.mkdtemp(prefix="velmora-page-")
    try:
        data = os.path.join(source, "data")
        stored = os.path.join(work, "stored.html")
        run([pack, "--picture", os.path.join(data, "picture.gif"), "--verbatim",
             "--message", os.path.join(data, "message.txt"), "--html", stored])

        # A photograph and a text, as a page and as a native show of the same block.
        photo_dir = os.path.join(work, "photo")
        os.mkdir(photo_dir)
        photo = os.path.join(work, "harbour.png")
        write_png(photo, 320, 200, lambda x, y: (x * 255 // 319, y * 255 // 199, (x + y) % 256))
        text = os.path.join(work, "greeting.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write("Happy birthday, Anna! \u263A Thirty years in the harbour.\n")
        photo_page = os.path.join(work, "photo.html")
        photo_show = os.path.join(photo_dir, "velmora.EXE")
        picture = ["--picture", photo]
        if os.environ.get("VELMORA_PACK_QUANTISES", "1") == "0":
            print("velmora-pack was built without libimagequant: the stored picture stands in for the photograph")
            picture = ["--picture", os.path.join(data, "picture.gif"), "--verbatim"]
        run([pack] + picture + ["--message", text, "--html", photo_page, "-o", photo_show])

        # Native screenshots of the same commands.
        times = ["4", "12", "12.5", "20.02", "21", "25", "end"]
        native = []
        args = [os.path.join(build, "velmora.EXE"), "--display=headless", "--keys=20:Space"]
        for i, t in enumerate(times):
            native.append(os.path.join(work, "native-%d.png" % i))
            args.append("--screenshot=%s:%s" % (t, native[-1]))
        run(args, cwd=build)
        photo_native = [os.path.join(work, "photo-%d.png" % i) for i in range(2)]
        run([photo_show, "--display=headless", "--keys=12:Space", "--screenshot=11:" + photo_native[0],
             "--screenshot=end:" + photo_native[1]], cwd=photo_dir)

        with Browser() as browser:
            url = "file://" + stored + "?speed=fast&keys=20:Space&capture=" + ",".join(times)
            page = browser.open(url)
            check(play_to_end(page) == "[0,720,400]",
                  "the stored show plays to its end: exit code 0 on the 720 x 400 text screen")
            compare_captures(page, page.evaluate("Module.player.state.captures"), native, "stored show")
            page.close()

            page = browser.open("file://" + photo_page + "?speed=fast&keys=12:Space&capture=11,end")
            check(play_to_end(page) == "[0,720,400]", "a page from a photograph and a text plays to its end")
            compare_captures(page, page.evaluate("Module.player.state.captures"), photo_native, "photograph page")
            page.close()

            check_hold_and_loop(browser, stored, build, times, native)
            check_hidden_page(browser, stored, build)
            check_end_keys_and_pause(browser, stored)
            check_keys(browser, stored)
            check_replacing(browser, stored, photo_show)
            check_without_show(browser, build)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


# Key presses as the page gets them (code, key, text, CDP modifier bits) and
# the keystroke the PC BIOS stores: scan code << 8 | ASCII.
SHIFT, CTRL, ALT = 8, 2, 1
KEYS = [
    ("KeyA", "a", "a", 0, 0x41, 0x1E61),
    ("KeyA", "A", "A", SHIFT, 0x41, 0x1E41),
    ("Digit2", "2", "", CTRL, 0x32, 0x0300),
    ("Enter", "Enter", "\r", 0, 0x0D, 0x1C0D),
    ("F1", "F1", "", ALT, 0x70, 0x6800),
    ("ArrowUp", "ArrowUp", "", 0, 0x26, 0x4800),
    ("Backquote", "~", "~", SHIFT, 0xC0, 0x297E),
    ("Tab", "Tab", "", SHIFT, 0x09, 0x0F00),
    ("F11", "F11", "", 0, 0x7A, 0x8500),
    ("Enter", "Enter", "", ALT, 0x0D, None),    # the window's own: full screen
    ("F5", "F5", "", CTRL, 0x74, None),         # the window's own: a screenshot
    ("ShiftLeft", "Shift", "", SHIFT, 0x10, None),
]


def check_keys(browser, stored):
    downloads = tempfile.mkdtemp(prefix="velmora-downloads-")
    browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    page = browser.open("file://" + stored)
    page.wait_for("Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30)
    for code, key, text, modifiers, key_code, _ in KEYS:
        page.key(code, key, text, modifiers, key_code)
    expected = [word for *_, word in KEYS if word is not None]
    try:
        typed = page.wait_for("Module.player.state.typed.length >= %d && Module.player.state.typed" % len(expected), 10)
    except BrowserError:
        typed = page.evaluate("Module.player.state.typed")
    check(typed == expected, "keys typed give the window's keystrokes: %s" % " ".join("%04X" % w for w in typed or []))
    # The window's own keys did their own jobs: Alt+Enter full screen, Ctrl+F5 a PNG of the screen.
    try:
        fullscreen = page.wait_for("document.fullscreenElement !== null", 5)
    except BrowserError:
        fullscreen = False
    check(fullscreen, "Alt+Enter puts the page in full screen")
    shots = []
    for _ in range(100):
        shots = [n for n in os.listdir(downloads) if n.startswith("velmora-") and n.endswith(".png")]
        if shots:
            break
        time.sleep(0.1)
    check(len(shots) == 1, "Ctrl+F5 downloads a screenshot: %s" % (shots or "none"))
    if shots:
        with open(os.path.join(downloads, shots[0]), "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG")
    shutil.rmtree(downloads, ignore_errors=True)
    page.close()


def check_hold_and_loop(browser, stored, build, times, native):
    """Held shows give the frames of the show never held; a looping show, the same rounds."""
    by_time = dict(zip(times, native))
    page = browser.open("file://" + stored + "?speed=fast&keys=12:Pause,15:Space,20:Space,24:Pause,24.5:Esc&capture=" +
                        ",".join(times))
    check(play_to_end(page) == "[0,720,400]", "a show held twice by Pause plays to its end: exit code 0")
    compare_captures(page, page.evaluate("Module.player.state.captures"), native, "held show")
    page.close()

    # A round is the show, then a second of its last screen.
    dump = tempfile.mkdtemp(prefix="velmora-round-")
    try:
        run([os.path.join(build, "velmora.EXE"), "--display=headless", "--keys=20:Space", "--dump=end:" + dump])
        with open(os.path.join(dump, "state.json")) as f:
            round_s = float(f.read().split('"time_ms": ')[1].split(",")[0]) / 1000 + 1
    finally:
        shutil.rmtree(dump, ignore_errors=True)
    later = ["%.9f" % (round_s + float(t)) for t in ("12.5", "21")]
    page = browser.open("file://" + stored + "?speed=fast&loop&keys=20:Space&until=%.9f&capture=12.5,21,%s" %
                        (round_s + 22, ",".join(later)))
    check(play_to_end(page) == "[124,640,480]", "?loop plays the show again until ?until powers it off (124)")
    compare_captures(page, page.evaluate("Module.player.state.captures"),
                     [by_time["12.5"], by_time["21"], by_time["12.5"], by_time["21"]], "looping show")
    page.close()


def check_hidden_page(browser, stored, build):
    """At real speed a hidden page stops virtual time; shown again, the show goes on from there, same frames."""
    shots = tempfile.mkdtemp(prefix="velmora-hidden-")
    try:
        native = [os.path.join(shots, "native-%d.png" % i) for i in range(2)]
        run([os.path.join(build, "velmora.EXE"), "--display=headless", "--keys=20:Space",
             "--screenshot=2.5:" + native[0], "--screenshot=4:" + native[1]], cwd=build)
        page = browser.open("file://" + stored + "?speed=real&until=4.5&capture=2.5,4")
        now = "[Module.player.state.frameTime, Module.player.state.framesReceived]"
        page.wait_for("Module.player.state.frameTime > 1000", 30)
        at_hiding = page.evaluate(now)[0]
        # A hidden tab as the page sees it: it reads document.hidden at each frame and wait.
        page.evaluate("Object.defineProperty(document, 'hidden', {configurable: true, get: () => true}); "
                      "Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'hidden'}); "
                      "document.dispatchEvent(new Event('visibilitychange'))")
        # Still: no new frame for 0.3 s, within 10 s (the machine may be a slice late to notice).
        last, since, end = page.evaluate(now), time.monotonic(), time.monotonic() + 10
        while time.monotonic() - since < 0.3 and time.monotonic() < end:
            time.sleep(0.05)
            sample = page.evaluate(now)
            if sample != last:
                last, since = sample, time.monotonic()
        time.sleep(1.5)
        hidden = page.evaluate(now)
        # Within a second of hiding (a loaded machine may be late to notice), and not because the show ended.
        check(time.monotonic() - since >= 1.8 and hidden == last and hidden[0] - at_hiding < 1000 and
              page.evaluate("Module.player.state.phase") == "running",
              "a hidden page holds virtual time: hidden at %.3f s, held at %.3f s, then %.3f s after 1.5 s" %
              (at_hiding / 1000, last[0] / 1000, hidden[0] / 1000))

        shown_at = time.monotonic()
        page.evaluate("delete document.hidden; delete document.visibilityState; "
                      "document.dispatchEvent(new Event('visibilitychange'))")
        try:
            page.wait_for("Module.player.state.frameTime > %r" % (hidden[0] + 500), 10)
            moved = page.evaluate(now)[0] - hidden[0]
        except BrowserError:
            moved = None
        wall_ms = (time.monotonic() - shown_at) * 1000
        # Never more than the wall time since (a load only slows it): no jump over the hidden time.
        check(moved is not None and moved <= wall_ms + 250,
              "shown again, virtual time goes on from where it stood: %s ms in %.0f ms of wall time" %
              (moved and round(moved), wall_ms))
        check(play_to_end(page) == "[124,640,480]", "the show shown again plays to ?until (124)")
        compare_captures(page, page.evaluate("Module.player.state.captures"), native, "show hidden a while")
        page.close()
    finally:
        shutil.rmtree(shots, ignore_errors=True)


def check_end_keys_and_pause(browser, stored):
    """?end-keys=Esc: other keys are dropped; Pause holds the show, the next key only resumes it."""
    page = browser.open("file://" + stored + "?end-keys=Esc")
    page.wait_for("Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30)
    page.key("KeyA", "a", "a", 0, 0x41)
    page.key("Pause", "Pause", "", 0, 0x13)
    try:
        page.wait_for("Module.player.state.paused && document.title === 'velmora (paused)'", 10)
        held = True
    except BrowserError:
        held = False
    check(held, "Pause holds the show in the page; the title says paused")
    received = page.evaluate("Module.player.state.framesReceived")
    try:
        page.wait_for("Module.player.state.framesReceived > %d + 20" % received, 5)
        drawing = True
    except BrowserError:
        drawing = False
    check(drawing and page.evaluate("document.getElementById('message').textContent").startswith("Paused"),
          "while held, the page goes on drawing the screen and says it is paused")
    page.key("Space", " ", " ", 0, 0x20)
    try:
        page.wait_for("!Module.player.state.paused && document.title === 'velmora'", 10)
        resumed = page.evaluate("Module.player.state.phase") == "running"
    except BrowserError:
        resumed = False
    check(resumed, "a key outside ?end-keys resumes the held show and ends nothing")
    page.key("Escape", "Escape", "", 0, 0x1B)
    try:
        page.wait_for("Module.player.state.phase === 'ended'", 20)
        ended = page.evaluate("Module.player.state.exitCode") in (0, 1)
    except BrowserError:
        ended = False
    typed = page.evaluate("Module.player.state.typed")
    check(ended and typed == [-2, 0x3920, 0x011B],
          "?end-keys=Esc: the a is dropped, Esc ends the show (typed: %s)" % typed)
    page.close()


def check_replacing(browser, stored, other_show):
    other_size = os.path.getsize(other_show)
    page = browser.open("file://" + stored)
    page.wait_for("Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30)
    first_size = page.evaluate("Module.player.state.showBytes")

    document = page.send("DOM.getDocument")["root"]["nodeId"]
    picker = page.send("DOM.querySelector", {"nodeId": document, "selector": "#file"})["nodeId"]
    page.send("DOM.setFileInputFiles", {"nodeId": picker, "files": [other_show]})
    try:
        page.wait_for("Module.player.state.shows === 2 && Module.player.state.phase === 'running'", 10)
        replaced = page.evaluate("Module.player.state.showBytes") == other_size
    except BrowserError:
        replaced = False
    check(replaced and first_size != other_size, "a show file picked replaces the running show")

    def drop(path):
        for kind in ("dragEnter", "dragOver", "drop"):
            page.send("Input.dispatchDragEvent", {"type": kind, "x": 100, "y": 100,
                                                  "data": {"items": [], "files": [path], "dragOperationsMask": 1}})

    # A text file is refused: the running show goes on, and the panel says why.
    notes = os.path.join(os.path.dirname(stored), "notes.txt")
    with open(notes, "w") as f:
        f.write("Happy birthday!\n")
    drop(notes)
    try:
        why = page.wait_for("Module.player.state.refusal !== '' && !document.getElementById('panel').hidden && "
                            "document.getElementById('message').textContent", 10)
    except BrowserError:
        why = None
    time.sleep(0.5)
    state = page.evaluate("[Module.player.state.shows, Module.player.state.phase, Module.player.state.showBytes]")
    check(why is not None and "not a show that velmora-pack made" in why and state == [2, "running", other_size],
          "a text file dropped is refused, the show playing goes on: %s %s" % (why, state))

    # A page that velmora-pack made is a show: its own show plays.
    drop(stored)
    try:
        page.wait_for("Module.player.state.shows === 3 && Module.player.state.phase === 'running'", 10)
        dropped = page.evaluate("Module.player.state.showBytes") == os.path.getsize(stored)
    except BrowserError:
        dropped = False
    check(dropped, "a page made by velmora-pack, dropped, plays its show")
    drop(other_show)
    try:
        page.wait_for("Module.player.state.shows === 4 && Module.player.state.phase === 'running'", 10)
        dropped = page.evaluate("Module.player.state.showBytes") == other_size
    except BrowserError:
        dropped = False
    check(dropped, "a show file dropped plays")

    # Refused once more, then ended: "Play again" plays the show that played, not the file refused.
    drop(notes)
    page.wait_for("Module.player.state.refusal !== ''", 10)
    page.key("Space", " ", " ", 0, 0x20)
    page.wait_for("Module.player.state.phase === 'ended'", 20)
    page.evaluate("document.getElementById('again').click()")
    try:
        page.wait_for("Module.player.state.shows === 5 && Module.player.state.phase === 'running'", 10)
        again = page.evaluate("Module.player.state.showBytes") == other_size
    except BrowserError:
        again = False
    check(again, "Play again replays the last show that played")
    page.close()


def check_without_show(browser, build):
    page = browser.open("file://" + os.path.join(build, "velmora-player.html"))
    text = page.wait_for("!document.getElementById('panel').hidden && document.getElementById('message').textContent",
                         10)
    check("open a show file" in text, "the bare player asks for a show file")
    controls = page.evaluate("document.getElementById('controls').textContent")
    check(all(word in controls for word in ("Pause", "?loop", "?end-keys=Esc")),
          "the page's controls name Pause, ?loop and ?end-keys")
    page.close()


if __name__ == "__main__":
    sys.exit(main())
