#!/usr/bin/env python3
# report.py -- make bench: each speed goal's ratio, from runs of velmora and its peer in turn
#
# usage: report.py BUILD_DIR   (a Release build with velmora_bench, velmora.EXE, velmora-pack)
# For each goal: the ratio of every round (velmora against its peer in the same
# round), then its min, median and max beside the must and the aim. Rounds:
# VELMORA_BENCH_ROUNDS (default 3; the start-up goal takes 10 times as many).
# The window's goal needs a display: without DISPLAY an Xvfb of 1600 x 1200 is
# started (the window then opens at 2x and SDL's software renderer draws).
import json
import os
import resource
import subprocess
import sys
import tempfile
import time


def spread(values):
    values = sorted(values)
    return values[0], values[len(values) // 2], values[-1]


def verdict(name, ratios, must, aim=None):
    low, mid, high = spread(ratios)
    print("%-47s min %5.2f  median %5.2f  max %5.2f   must <= %.1f  %-11s %s" %
          (name, low, mid, high, must, "aim <= %.1f" % aim if aim else "", "met" if mid <= must else "NOT MET"))


def timed(command, **kwargs):
    """Wall and CPU seconds (user + system, its children included) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, **kwargs)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def start_up(build, rounds):
    """velmora.EXE H (the show ends at once) against /bin/true, in turn."""
    exe = os.path.join(build, "velmora.EXE")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for _ in range(3):   # warm the page cache
        timed([exe, "H"], env=env)
        timed(["/bin/true"])
    walls, cpus = [], []
    for _ in range(rounds):
        a = timed([exe, "H"], env=env)
        b = timed(["/bin/true"])
        walls.append(a[0] / b[0])
        cpus.append(a[1] / b[1] if b[1] > 0 else float("nan"))
    return walls, [c for c in cpus if c == c]


def pack(build, rounds):
    """velmora-pack's CPU over its wall time, converting a 1200 x 900 photograph."""
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    subprocess.run([os.path.join(build, "make-example-pictures"), work], check=True, stdout=subprocess.DEVNULL)
    picture = os.path.join(work, "flower.png")
    command = [os.path.join(build, "velmora-pack"), "--picture", picture, "--message",
               os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "message.txt"),
               "-o", os.path.join(work, "show.EXE")]
    env = {k: v for k, v in os.environ.items() if k != "OMP_WAIT_POLICY"}
    timed(command, env=env)
    ratios = []
    for _ in range(rounds):
        wall, cpu = timed(command, env=env)
        ratios.append(cpu / wall)
    return ratios


class Display:
    """DISPLAY as it is, or an Xvfb of our own for as long as the object lives."""

    def __init__(self):
        self.server = None
        if os.environ.get("DISPLAY"):
            return
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        os.environ["DISPLAY"] = ":" + number.decode().strip()

    def close(self):
        if self.server:
            self.server.terminate()
            self.server.wait()
            del os.environ["DISPLAY"]


def window(build, rounds):
    """The window's CPU over 20 s of ticker against the bare SDL loop's, each round one run of both."""
    ratios = []
    display = Display()
    try:
        for _ in range(rounds):
            run = subprocess.run([os.path.join(build, "velmora_bench"), "--benchmark_filter=BM_WindowTicker",
                                  "--benchmark_format=json"], capture_output=True, text=True, check=False)
            try:
                row = json.loads(run.stdout)["benchmarks"][0]
            except (ValueError, KeyError, IndexError):
                print("  window: the benchmark gave no figures:", run.stderr.strip().splitlines()[-1:])
                return []
            if "cpu_ratio" not in row:
                print("  window: skipped:", row.get("error_message", "no figures"))
                return []
            print("  window %.1f %% of a core, bare loop %.1f %%, %d presents, %d shown twice (%s)" %
                  (100 * row["window_core"], 100 * row["bare_core"], row["presents"], row["shown_twice"],
                   row.get("label", "")))
            ratios.append(row["cpu_ratio"])
    finally:
        display.close()
    return ratios


def decoder(build, rounds):
    """Each class of picture: velmora's and stb_image's time against giflib's (medians of the rounds)."""
    run = subprocess.run([os.path.join(build, "velmora_bench"),
                          "--benchmark_filter=BM_(Giflib|StbImage|Velmora)/",
                          "--benchmark_repetitions=%d" % rounds, "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    rows = json.loads(run.stdout)["benchmarks"]
    if rounds > 1:
        rows = [r for r in rows if r.get("aggregate_name") == "median"]
    by = {}
    for r in rows:
        name, which = r["run_name"].split("/")[:2]
        by.setdefault(which, {})[name] = r
    for which in sorted(by):
        v, s = by[which].get("BM_Velmora"), by[which].get("BM_StbImage")
        if not v or "x_giflib" not in v:
            continue
        print("  %-14s velmora %.2f ns/px, %.2f of giflib's time; stb_image %.2f of giflib's" %
              (PICTURES.get(which, which), v["ns_per_px"], v["x_giflib"], s["x_giflib"] if s else float("nan")))


# bench/picture_bench.cpp's pictures, by their benchmark argument.
PICTURES = {"0": "stored", "1": "photo-like", "2": "flat areas", "3": "long runs", "4": "primitives",
            "5": "interlaced"}


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(os.environ.get("VELMORA_BENCH_ROUNDS", "3"))
    print("load average at the start: %.1f %.1f %.1f; %d rounds" % (os.getloadavg() + (rounds,)))
    startup_wall, startup_cpu = start_up(build, 10 * rounds)
    pack_ratios = pack(build, rounds)
    window_ratios = window(build, rounds)
    print("decoder against giflib (the goal is against wuffs, measured outside the project: README):")
    decoder(build, rounds)
    print()
    verdict("start-up, velmora.EXE H / /bin/true, wall", startup_wall, 4.0)
    if startup_cpu:
        verdict("start-up, velmora.EXE H / /bin/true, CPU", startup_cpu, 4.0)
    verdict("velmora-pack, CPU / wall", pack_ratios, 1.5)
    if window_ratios:
        verdict("window CPU over 20 s of ticker / bare SDL loop", window_ratios, 1.0, 0.6)
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
