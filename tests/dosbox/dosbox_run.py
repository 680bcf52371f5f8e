#!/usr/bin/env python3
# dosbox_run.py -- runs a DOS program in DOSBox under an Xvfb of its own and collects what it did:
# the exit code, its standard output, the text page, screenshots and a recording
#
# As a module: DosboxRun(...).run() gives a Result. As a command, for a look by hand:
#   dosbox_run.py PROGRAM [--machine=svga_s3] [--name=NAME.EXE] [--loadfix=KB] [--record]
#                 [--key=T:KEY ...] [--shot=T ...] [--until=T] [--keep=DIR] [-- ARGS]
# T is seconds after the program was started; KEY is an xdotool key name (Return, space, Escape).
#
# How a run goes: the temporary folder is drive C:, with the program, KEYWAIT.COM and
# TXTDUMP.COM (tests/dosbox/progs, assembled here with GNU as). RUN.BAT clears the screen (our
# virtual PC starts with a blank one) and waits in KEYWAIT for a key, so that a recording can
# start while nothing happens yet; then it runs the program with standard output into
# STDOUT.TXT, writes the exit code into EXIT.TXT with a line "if errorlevel N if not errorlevel
# N+1" per code (DOSBox's shell has no %ERRORLEVEL%, and a false IF still creates the file it
# redirects to, hence >>), and TXTDUMP writes the screen's state into TEXT.BIN. DOSBox itself
# always exits 0. HOME is the temporary folder too, so DOSBox's own settings stay out of it.
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGS = ("keywait", "txtdump", "testvbe", "memfree", "fontset")
TOOLS = ("Xvfb", "xdotool", "setxkbmap", "dosbox", "ffmpeg", "ffprobe", "as", "ld")


class HarnessError(Exception):
    """The harness could not do its part (no window, no capture file): not the program's fault."""


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def dos_program(build_dir):
    """The DOS program make dos builds: BUILD/dos/VELMORA.EXE beside the release build folder, or
    the copy beside velmora-pack (BUILD/release/dos/VELMORA.EXE); None when neither exists."""
    for path in (os.path.join(os.path.dirname(os.path.abspath(build_dir)), "dos", "VELMORA.EXE"),
                 os.path.join(build_dir, "dos", "VELMORA.EXE")):
        if os.path.exists(path):
            return path
    return None


def build_progs(out_dir):
    """Assembles the helper programs into out_dir (NAME.COM); returns {name: path}."""
    os.makedirs(out_dir, exist_ok=True)
    paths = {}
    for name in PROGS:
        source = os.path.join(HERE, "progs", name + ".S")
        target = os.path.join(out_dir, name.upper() + ".COM")
        if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
            obj = target + ".o"
            subprocess.run(["as", "--32", source, "-o", obj], check=True)
            subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat=binary", "-e", "_start",
                            obj, "-o", target], check=True)
            os.remove(obj)
        paths[name] = target
    return paths


class TextScreen:
    """TEXT.BIN: the BIOS mode, the VBE mode when VBE answered, the cursor, whether character
    block 0 holds the ROM font (None outside text mode 3) and the 80 x 25 page."""

    def __init__(self, data):
        if len(data) != 4012 or data[:2] != b"TX":
            raise HarnessError("TEXT.BIN is %d bytes, not the 4012 TXTDUMP writes" % len(data))
        self.bios_mode = data[2]
        self.vbe_mode = struct.unpack_from("<H", data, 4)[0] & 0x3FFF if data[3] else None
        self.cursor_row, self.cursor_column = data[6], data[7]
        self.cursor_shape = struct.unpack_from("<H", data, 8)[0]
        self.rom_font = None if data[10] == 0xFF else bool(data[10])
        self.cells = data[12:]

    def row(self, r):
        """Row r as code page 437 text, trailing blanks removed."""
        chars = bytes(self.cells[(r * 80 + c) * 2] for c in range(80))
        return chars.decode("cp437").rstrip(" \0")

    def attribute(self, r, c):
        return self.cells[(r * 80 + c) * 2 + 1]

    def rows(self):
        return [self.row(r) for r in range(25)]


class Result:
    def __init__(self, folder):
        self.folder = folder
        self.exit_code = None        # None: the program never returned to the batch file
        self.stdout = ""
        self.text = None             # TextScreen, or None when TXTDUMP did not run
        self.shots = {}              # label -> PNG path
        self.recordings = []         # AVI paths in the order DOSBox wrote them (one per mode)
        self.log = ""
        self.timed_out = False


class DosboxRun:
    def __init__(self, program, args="", name=None, machine="svga_s3", loadfix_kb=None, record=False,
                 keys=(), shots=(), until=60.0, keep=None, progs_dir=None, extra_files=(), frame_keys=(),
                 frame_shots=()):
        self.program = program
        self.args = args
        self.name = (name or os.path.basename(program)).upper()
        self.machine = machine
        self.loadfix_kb = loadfix_kb
        self.record = record
        self.keys = sorted(keys)      # (seconds after start, xdotool key)
        self.shots = sorted(shots)    # (seconds after start, label)
        # (frames, xdotool key) and (frames, label): typed or taken once the recording being
        # written holds that many frames, so that they come after so much of DOSBox's own time,
        # however loaded the host is (record=True).
        self.frame_events = sorted([(n, 0, key) for n, key in frame_keys] +
                                   [(n, 1, label) for n, label in frame_shots])
        self.until = until
        self.keep = keep
        self.progs_dir = progs_dir
        self.extra_files = extra_files  # (path, DOS name)
        self.processes = []

    # --- the parts of a run

    def _write_drive(self, drive, progs):
        shutil.copyfile(self.program, os.path.join(drive, self.name))
        for source, dos_name in self.extra_files:
            shutil.copyfile(source, os.path.join(drive, dos_name.upper()))
        shutil.copyfile(progs["keywait"], os.path.join(drive, "KEYWAIT.COM"))
        shutil.copyfile(progs["txtdump"], os.path.join(drive, "TXTDUMP.COM"))
        # READY.TXT: the shell runs the batch file and KEYWAIT waits; GO.TXT: the key reached it.
        lines = ["@echo off", "cls", "echo ready > READY.TXT", "KEYWAIT", "echo go > GO.TXT"]
        if self.loadfix_kb:
            lines.append("LOADFIX -%d" % self.loadfix_kb)
        command = self.name + (" " + self.args if self.args else "")
        lines.append(command + " > STDOUT.TXT")
        lines += ["if errorlevel %d if not errorlevel %d echo %d >> EXIT.TXT" % (n, n + 1, n) for n in range(255)]
        lines.append("if errorlevel 255 echo 255 >> EXIT.TXT")
        lines += ["TXTDUMP", "exit"]
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as out:
            out.write("\n".join(lines) + "\n")

    def _write_conf(self, path, drive, capture):
        # Cycles, core and the card's memory stay DOSBox's defaults: the tests measure that PC.
        conf = """[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
[dosbox]
machine=%s
captures=%s
[render]
frameskip=0
aspect=false
scaler=none
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
[autoexec]
mount c "%s"
c:
RUN.BAT
""" % (self.machine, capture, drive)
        with open(path, "w") as out:
            out.write(conf)

    def _start_xvfb(self, work):
        read_fd, write_fd = os.pipe()
        log = open(os.path.join(work, "xvfb.log"), "wb")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp",
                                 "-screen", "0", "1024x768x24"],
                                pass_fds=(write_fd,), stdout=log, stderr=log, start_new_session=True)
        self.processes.append(xvfb)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise HarnessError("Xvfb gave no display number")
        return ":" + number.decode().strip()

    def _x(self, *args, check=True, timeout=20):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, check=check,
                              timeout=timeout)

    def _find_window(self, timeout):
        found = self._x("xdotool", "search", "--sync", "--onlyvisible", "--name", "DOSBox", check=False,
                        timeout=timeout)
        ids = found.stdout.split() if found.returncode == 0 else []
        return ids[0] if ids else None

    def _key(self, key):
        """Types key into DOSBox's window; False when DOSBox has ended. Under load xdotool can fail
        now and then (the window not yet taking input): find the window again and retry."""
        for _ in range(10):
            typed = self._x("xdotool", "key", "--window", self.window, key, check=False)
            if typed.returncode == 0:
                return True
            if self.dosbox.poll() is not None:
                return False
            time.sleep(0.3)
            self.window = self._find_window(timeout=5) or self.window
        raise HarnessError("xdotool could not type %s into DOSBox's window: %s" % (key, typed.stderr.strip()))

    def _wait_file(self, path, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return True
            if self.dosbox.poll() is not None:
                return os.path.exists(path)
            time.sleep(0.02)
        return False

    def _capture_files(self, capture, pattern):
        return set(glob.glob(os.path.join(capture, pattern)))

    def _wait_new_file(self, capture, pattern, before, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = self._capture_files(capture, pattern) - before
            if new:
                return sorted(new)[0]
            if self.dosbox.poll() is not None:
                return None
            time.sleep(0.02)
        return None

    def _start_recording(self, capture):
        # Presses right after the window appears are lost: try again until the file is there.
        for _ in range(4):
            before = self._capture_files(capture, "*.avi")
            self._key("ctrl+alt+F5")
            if self._wait_new_file(capture, "*.avi", before, timeout=4.0):
                return
            if self.dosbox.poll() is not None:
                break
        raise HarnessError("DOSBox did not start recording (Ctrl+Alt+F5)")

    def _take_shot(self, capture, label, shots_dir):
        before = self._capture_files(capture, "*.png")
        self._key("ctrl+F5")
        made = self._wait_new_file(capture, "*.png", before)
        if not made:
            raise HarnessError("DOSBox wrote no screenshot for %s" % label)
        # DOSBox may still be writing it: wait until its size settles.
        size = -1
        while size != os.path.getsize(made):
            size = os.path.getsize(made)
            time.sleep(0.05)
        target = os.path.join(shots_dir, label + ".png")
        shutil.move(made, target)
        return target

    def run(self):
        if self.keep:
            os.makedirs(self.keep)
            work = self.keep
        else:
            work = tempfile.mkdtemp(prefix="dosbox-run-")
        self.work = work
        result = Result(work)
        try:
            progs = build_progs(self.progs_dir or os.path.join(work, "progs"))
            drive = os.path.join(work, "c")
            capture = os.path.join(work, "capture")
            home = os.path.join(work, "home")
            shots_dir = os.path.join(work, "shots")
            for folder in (drive, capture, home, shots_dir):
                os.makedirs(folder)
            self._write_drive(drive, progs)
            conf = os.path.join(work, "dosbox.conf")
            self._write_conf(conf, drive, capture)

            display = self._start_xvfb(work)
            self.env = dict(os.environ, DISPLAY=display, HOME=home, SDL_AUDIODRIVER="dummy")
            # Without it X takes Ctrl+Alt+F5 as a switch to console 5; -noreset keeps it set.
            self._x("setxkbmap", "-option", "srvrkeys:none")

            log = open(os.path.join(work, "dosbox.log"), "wb")
            self.dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=self.env, stdout=log,
                                           stderr=subprocess.STDOUT, start_new_session=True)
            self.processes.append(self.dosbox)
            self.window = self._find_window(timeout=30)
            if not self.window:
                raise HarnessError("the DOSBox window did not appear")
            if not self._wait_file(os.path.join(drive, "READY.TXT"), 30):
                raise HarnessError("DOSBox did not reach RUN.BAT")
            time.sleep(0.5)           # keys pressed the moment the window appears are lost
            if self.record:
                self._start_recording(capture)
            # KEYWAIT ends: the program starts now. Pressed again only if KEYWAIT never saw it.
            for _ in range(3):
                self._key("Return")
                if self._wait_file(os.path.join(drive, "GO.TXT"), 5):
                    break
            else:
                raise HarnessError("KEYWAIT never saw the key that starts the program")
            start = time.monotonic()

            events = [(t, 0, key) for t, key in self.keys] + [(t, 1, label) for t, label in self.shots]
            for t, kind, what in sorted(events):
                delay = start + t - time.monotonic()
                if delay > 0 and self.dosbox.poll() is None:
                    time.sleep(delay)
                if self.dosbox.poll() is not None:
                    break
                if kind == 0:
                    self._key(what)
                else:
                    result.shots[what] = self._take_shot(capture, what, shots_dir)
            for frames, kind, what in self.frame_events:
                while self.dosbox.poll() is None and time.monotonic() < start + self.until:
                    newest = max(glob.glob(os.path.join(capture, "*.avi")), key=os.path.getmtime, default=None)
                    if newest and recorded_frames(newest) >= frames:
                        if kind == 0:
                            self._key(what)
                        else:
                            result.shots[what] = self._take_shot(capture, what, shots_dir)
                        break
                    time.sleep(0.2)
            try:
                self.dosbox.wait(timeout=max(0.1, start + self.until - time.monotonic()))
            except subprocess.TimeoutExpired:
                result.timed_out = True
                os.killpg(self.dosbox.pid, signal.SIGTERM)
                self.dosbox.wait(timeout=10)
            log.close()

            result.log = open(os.path.join(work, "dosbox.log"), errors="replace").read()
            exit_txt = os.path.join(drive, "EXIT.TXT")
            if os.path.exists(exit_txt):
                codes = open(exit_txt).read().split()
                if len(codes) != 1:
                    raise HarnessError("EXIT.TXT holds %r, not one code" % codes)
                result.exit_code = int(codes[0])
            stdout_txt = os.path.join(drive, "STDOUT.TXT")
            if os.path.exists(stdout_txt):
                result.stdout = open(stdout_txt, "rb").read().decode("cp437")
            text_bin = os.path.join(drive, "TEXT.BIN")
            if os.path.exists(text_bin):
                result.text = TextScreen(open(text_bin, "rb").read())
            result.recordings = sorted(glob.glob(os.path.join(capture, "*.avi")))
            return result
        finally:
            self._stop_all()

    def _stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.processes = []

    def cleanup(self):
        """Removes the temporary folder (recordings and screenshots with it) unless kept."""
        if not self.keep and getattr(self, "work", None):
            shutil.rmtree(self.work, ignore_errors=True)


# --- decoding what DOSBox wrote

def recorded_frames(avi):
    """The frames an AVI that DOSBox is still writing holds so far: its header is written only at
    the end, but the chunks (video "00dc", sound "01wb": fourcc, size, data) follow one another
    from byte 500 on."""
    with open(avi, "rb") as f:
        data = f.read()
    count, at = 0, 500
    while at + 8 <= len(data) and data[at:at + 4] in (b"00dc", b"01wb"):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if at + 8 + size > len(data):
            break
        count += data[at:at + 4] == b"00dc"
        at += 8 + size + (size & 1)
    return count


def video_size(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    width, height = out.strip().split(",")[:2]
    return int(width), int(height)


def pal8_frames(path):
    """Yields (indices, palette) per frame of an indexed video or PNG: indices width x height
    bytes, palette 768 bytes of 8-bit RGB as DOSBox expanded them from the 6-bit DAC."""
    width, height = video_size(path)
    size = width * height
    ffmpeg = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "pal8", "-"],
                              stdout=subprocess.PIPE)
    ended = False
    try:
        while True:
            frame = ffmpeg.stdout.read(size + 1024)
            if not frame:
                ended = True
                break
            if len(frame) != size + 1024:
                raise HarnessError("%s: a frame cut short" % path)
            # ffmpeg's palette: 256 entries of 32 bits, B G R A in memory on this machine.
            pal = frame[size:]
            palette = bytearray(768)
            palette[0::3] = pal[2::4]
            palette[1::3] = pal[1::4]
            palette[2::3] = pal[0::4]
            yield frame[:size], bytes(palette)
    finally:
        _close(ffmpeg, ended, path)


def rgb_frames(path, width=640, height=480):
    """Yields the frames of any video or image as RGB bytes (width x height x 3)."""
    ffmpeg = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                              stdout=subprocess.PIPE)
    size = width * height * 3
    ended = False
    try:
        while True:
            frame = ffmpeg.stdout.read(size)
            if not frame:
                ended = True
                break
            if len(frame) != size:
                raise HarnessError("%s: a frame cut short" % path)
            yield frame
    finally:
        _close(ffmpeg, ended, path)


def _close(ffmpeg, ended, path):
    """Reaps a decoding ffmpeg; one left before the end (the caller wanted only some frames) is
    stopped without complaint."""
    if not ended:
        ffmpeg.kill()
    ffmpeg.stdout.close()
    if ffmpeg.wait() != 0 and ended:
        raise HarnessError("ffmpeg could not decode %s" % path)


def frame_at(frames, n):
    """Frame n of a frame generator (pal8_frames, rgb_frames), the decoder stopped after it."""
    for number, frame in enumerate(frames):
        if number == n:
            frames.close()
            return frame
    raise HarnessError("no frame %d" % n)


# 6-bit DAC values back from the two PCs' 8-bit expansions: DOSBox writes (v << 2) | (v >> 4),
# our virtual PC (v * 255 + 31) / 63. Both are one to one, so each table inverts exactly.
DOSBOX_TO_6BIT = bytes(range(256)).translate(bytes((v >> 2) for v in range(256)))
VIRTUAL_TO_6BIT = bytearray(256)
for _v in range(64):
    VIRTUAL_TO_6BIT[(_v * 255 + 31) // 63] = _v
VIRTUAL_TO_6BIT = bytes(VIRTUAL_TO_6BIT)


def expand_6bit_rgb(indices, palette6):
    """RGB bytes of 6-bit components: each index through a 768-byte 6-bit palette."""
    r = indices.translate(palette6[0::3])
    g = indices.translate(palette6[1::3])
    b = indices.translate(palette6[2::3])
    out = bytearray(len(indices) * 3)
    out[0::3], out[1::3], out[2::3] = r, g, b
    return bytes(out)


# --- what the tests share: their checks, and a show changed alike for both PCs

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def why_skipped(test, build_dir=None):
    """The line a test prints before it exits 77: a tool missing or, given the release build
    folder, the DOS program; None when the test can run."""
    missing = missing_tools()
    if missing:
        return "%s: skipped: %s not installed (scripts/install-deps.sh test installs them)" % (test, ", ".join(missing))
    if build_dir and not dos_program(build_dir):
        return "%s: skipped: build/dos/VELMORA.EXE is missing (make dos builds it)" % test
    return None


def exit_status():
    """A test's exit status: 1, with a line that counts the failed checks, when any failed."""
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


def block_base(pack, show):
    """Where the stored show's block starts in a show file (velmora-pack --info)."""
    info = subprocess.run([pack, "--info", show], capture_output=True, text=True).stdout
    found = re.search(r"^base\s+(\d+)", info, re.M)
    if not found:
        raise HarnessError("velmora-pack --info %s gives no base:\n%s" % (show, info))
    return int(found.group(1))


def changed_alike(pack, shows, work, name, change):
    """Each show file of shows (the DOS program, then the virtual PC's show) changed by
    change(data, base), base being where its block starts: written into work as NAME-1, NAME-2,
    executable; returns their paths in the same order."""
    paths = []
    for n, show in enumerate(shows, 1):
        path = os.path.join(work, "%s-%d" % (name, n))
        with open(show, "rb") as f:
            data = f.read()
        with open(path, "wb") as out:
            out.write(change(data, block_base(pack, show)))
        os.chmod(path, 0o755)
        paths.append(path)
    return paths


def main(argv):
    import argparse
    parser = argparse.ArgumentParser(description="run a DOS program in DOSBox under Xvfb")
    parser.add_argument("program")
    parser.add_argument("--machine", default="svga_s3")
    parser.add_argument("--name")
    parser.add_argument("--loadfix", type=int)
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--key", action="append", default=[])
    parser.add_argument("--shot", action="append", default=[])
    parser.add_argument("--until", type=float, default=60.0)
    parser.add_argument("--keep", required=True, help="folder to keep everything in")
    show_args = argv[argv.index("--") + 1:] if "--" in argv else []
    opts = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    opts.args = show_args
    keys = [(float(k.split(":", 1)[0]), k.split(":", 1)[1]) for k in opts.key]
    shots = [(float(t), "shot%02d" % i) for i, t in enumerate(opts.shot)]
    run = DosboxRun(opts.program, " ".join(opts.args), opts.name, opts.machine, opts.loadfix, opts.record,
                    keys, shots, opts.until, keep=os.path.abspath(opts.keep))
    result = run.run()
    print("exit code:", result.exit_code, "(timed out)" if result.timed_out else "")
    print("stdout:", repr(result.stdout))
    if result.text:
        print("mode: BIOS %02Xh, VBE %s; cursor %d,%d" % (result.text.bios_mode, result.text.vbe_mode,
                                                           result.text.cursor_row, result.text.cursor_column))
        for row in result.text.rows():
            if row:
                print("  |" + row)
    for label, path in result.shots.items():
        print("shot:", label, path)
    for path in result.recordings:
        print("recording:", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
