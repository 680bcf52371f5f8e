#!/usr/bin/env python3
# page_bench.py -- the page in headless Chromium against a bare canvas page: presents, CPU, first frame, decode, size
#
# usage: page_bench.py BUILD_DIR SOURCE_DIR WEB_BUILD_DIR   (make bench-web)
# Prints the figures of each round, then a line per goal: the ratio's min, median and max over
# the rounds (VELMORA_BENCH_ROUNDS, 3), beside its must and aim.
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from cdp import Browser  # noqa: E402

FRAME_MS = 1000 * 1001 / 60000     # the 640 x 480 modes' frame period
TICKS = os.sysconf("SC_CLK_TCK")


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def process_cpu_s(browser):
    """CPU seconds of the renderer and GPU processes, by kind, and by kind and thread name."""
    cpu = {"renderer": 0.0, "gpu-process": 0.0}
    threads = {}
    for pid in descendants(browser.process.pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                args = f.read().replace(b"\0", b" ")   # Chromium rewrites its arguments as one string
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        for kind in cpu:
            if ("--type=" + kind + " ").encode() in args:
                cpu[kind] += (int(fields[11]) + int(fields[12])) / TICKS
                for tid in os.listdir("/proc/%d/task" % pid):
                    try:
                        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                            name = "main" if tid == str(pid) else f.read().strip().rstrip("0123456789")   # a pool's threads as one
                        with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                            fields = f.read().rsplit(")", 1)[1].split()
                    except OSError:
                        continue
                    key = (kind, name)
                    threads[key] = threads.get(key, 0.0) + (int(fields[11]) + int(fields[12])) / TICKS
    return cpu, threads


def presents_over(browser, page, state, seconds):
    """Presents, skipped frames and frames left up twice over `seconds`, and the CPU taken meanwhile."""
    (cpu0, threads0), t0 = process_cpu_s(browser), page.evaluate("performance.now()")
    time.sleep(seconds)
    (cpu1, threads1), t1 = process_cpu_s(browser), page.evaluate("performance.now()")
    presents = [p for p in page.evaluate(state + ".presents") if t0 <= p["at"] <= t1]
    skipped = sum(max(0, b["number"] - a["number"] - 1) for a, b in zip(presents, presents[1:]))
    twice = sum(1 for a, b in zip(presents, presents[1:]) if b["at"] - a["at"] > 1.5 * FRAME_MS)
    cpu = {k: cpu1[k] - cpu0[k] for k in cpu1}
    # Threads that ended meanwhile are left out of this split, not of `cpu`.
    threads = {k: v - threads0.get(k, 0.0) for k, v in threads1.items() if v - threads0.get(k, 0.0) >= 0.05}
    return len(presents) / ((t1 - t0) / 1000), skipped, twice, cpu, (t1 - t0) / 1000, threads


def spread(values):
    values = sorted(values)
    return values[0], values[len(values) // 2], values[-1]


def verdict(name, ratios, must, aim, unit=""):
    """One line: the ratio's min, median and max over the alternated runs, beside its must and aim."""
    low, mid, high = spread(ratios)
    print("%-44s min %6.2f%s  median %6.2f%s  max %6.2f%s   must <= %.2f%s  %s  %s" %
          (name, low, unit, mid, unit, high, unit, must, unit, "aim <= %.2f%s" % (aim, unit) if aim else "",
           "met" if mid <= must else "NOT MET"))


def main():
    build, source, web = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(os.environ.get("VELMORA_BENCH_ROUNDS", "3"))
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    page_path = os.path.join(work, "show.html")
    bare_url = "file://" + os.path.join(source, "bench", "web", "bare.html")
    subprocess.run([os.path.join(build, "velmora-pack"), "--picture", os.path.join(source, "data", "picture.gif"),
                    "--verbatim", "--message", os.path.join(source, "data", "message.txt"), "--html", page_path],
                   check=True)
    print("packed page of the stored show: %d KB; %d rounds, the page and its peer in turn" %
          (os.path.getsize(page_path) // 1024, rounds))
    print("load average at the start: %.1f %.1f %.1f" % os.getloadavg())

    total = lambda r: r[3]["renderer"] + r[3]["gpu-process"]   # noqa: E731
    cpu_ratios = []
    for _ in range(rounds):
        with Browser() as browser:
            page = browser.open("file://" + page_path)
            page.wait_for("Module.player.state.frameTime > 11000", 60)
            show = presents_over(browser, page, "Module.player.state", 10)
        with Browser() as browser:
            page = browser.open(bare_url)
            page.wait_for("window.bare && window.bare.presents.length > 30", 30)
            bare = presents_over(browser, page, "window.bare", 10)
        for name, (rate, skipped, twice, cpu, seconds, threads) in (("show page", show), ("bare page", bare)):
            print("  %s, %.1f s of ticker: %.2f presents/s, %d frames skipped, %d left up twice; CPU renderer "
                  "%.2f s, GPU process %.2f s" % (name, seconds, rate, skipped, twice, cpu["renderer"],
                                                  cpu["gpu-process"]))
            # Where it goes: the renderer's main thread (the page's script, the machine, the canvas's
            # paint), its compositor, the GPU process's display compositor (VizCompositorTh).
            print("    by thread: " + ", ".join("%s %s %.2f s" % ("GPU" if kind == "gpu-process" else "renderer", name, t)
                                                for (kind, name), t in sorted(threads.items(), key=lambda kv: -kv[1])))
        cpu_ratios.append(total(show) / max(total(bare), 1e-9))

    firsts = {"show": [], "bare": []}
    for _ in range(max(rounds, 5)):
        for key, url, state in (("show", "file://" + page_path, "Module.player.state"),
                                ("bare", bare_url, "window.bare")):
            with Browser() as browser:
                page = browser.open(url, runtime=False)
                firsts[key].append(page.wait_for("%s && %s.firstFrameAt" % (state, state), 30))
    print("  navigation to the first frame (min, median, max ms): show page %.0f %.0f %.0f, bare page %.0f %.0f %.0f" %
          (spread(firsts["show"]) + spread(firsts["bare"])))

    decode_ratios = []
    for _ in range(rounds):
        with Browser() as browser:
            page = browser.open("file://" + os.path.join(web, "velmora-decode-bench.html"))
            page_ms = page.wait_for("window.velmoraDecodeMs", 120)
        native = subprocess.run([os.path.join(build, "velmora_bench"), "--benchmark_filter=BM_Velmora/0$",
                                 "--benchmark_format=json"], capture_output=True, text=True, check=True)
        row = json.loads(native.stdout)["benchmarks"][0]
        native_ms = row["real_time"] / (1000 if row["time_unit"] == "us" else 1e6 if row["time_unit"] == "ns" else 1)
        print("  decode of the stored picture: page %.2f ms, native %.2f ms" % (page_ms, native_ms))
        decode_ratios.append(page_ms / native_ms)

    print()
    verdict("CPU of renderer and GPU, page / bare page", cpu_ratios, 1.0, 0.6)
    verdict("first frame after navigation, page", firsts["show"], 80, spread(firsts["bare"])[1] + 20, " ms")
    verdict("decode of the stored picture, page / native", decode_ratios, 1.5, None)


if __name__ == "__main__":
    main()
