// maker_bench.js -- the maker page's figures in headless Chromium or Firefox (make bench-web; the README's "Make a show in your browser")
//
// usage: node maker_bench.js BUILD_DIR [chromium|firefox]   (puppeteer-core on NODE_PATH)
//
// - the page opened, to the preview's first frame of the stored show (the
//   page inflates and compiles its WebAssembly and the player first);
// - a 12-megapixel JPEG dropped on the page, to the preview's first frame of
//   the show made from it (and velmora-pack's time for the same file);
// - a key typed into the message, to the preview's first frame of the show
//   with it (the restart waits for typing to pause; that wait is counted);
// - the maker page's size.
// Times are the maker page's performance.now(): the hook on the preview's
// frames is the maker page's own function, so it reads the same clock.
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const build = path.resolve(process.argv[2] || "build/release");
const makerPage = path.join(build, "velmora-maker.html");
const browserName = process.argv[3] || "chromium";

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Arms the preview: the time of the first frame of the next show it takes.
async function armFirstFrame(page) {
  await page.evaluate(() => {
    const player = document.getElementById("preview").contentWindow.Module.player;
    if (!player.__original) player.__original = player.frame;
    const next = player.state.shows + 1;
    window.firstFrameAt = null;
    player.frame = function () {
      if (window.firstFrameAt === null && player.state.shows >= next) window.firstFrameAt = performance.now();
      return player.__original.apply(this, arguments);
    };
  });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-bench-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-bench-profile-"));
  const browser = await puppeteer.launch(browserName === "firefox"
    ? { browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: true, userDataDir: profile }
    : { executablePath: "/usr/bin/chromium", headless: true, userDataDir: profile,
        args: os.userInfo().uid === 0 ? ["--no-sandbox"] : [] });
  try {
    execFileSync(path.join(build, "make-example-pictures"), [work]);
    const jpeg = path.join(work, "big.jpg");
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", path.join(work, "flower.png"), "-vf", "scale=4000:3000",
                            "-q:v", "3", jpeg]);
    const message = path.join(work, "message.txt");
    fs.writeFileSync(message, "Hello!\n");
    const packStart = process.hrtime.bigint();
    execFileSync(path.join(build, "velmora-pack"), ["--picture", jpeg, "--message", message, "-o", path.join(work, "show")]);
    const packMs = Number(process.hrtime.bigint() - packStart) / 1e6;

    // The page opened anew, to the first frame the preview draws, on the maker page's clock.
    const opens = [];
    for (let run = 0; run < 5; ++run) {
      const fresh = await browser.newPage();
      await fresh.setViewport({ width: 1400, height: 1000 });
      await fresh.goto("file://" + makerPage);
      await fresh.waitForFunction("(() => { const w = document.getElementById('preview').contentWindow; " +
                                  "return w.Module && w.Module.player && w.Module.player.state.firstFrameAt !== null; })()",
                                  { timeout: 60000 });
      opens.push(await fresh.evaluate(() => {
        const w = document.getElementById("preview").contentWindow;
        return w.performance.timeOrigin + w.Module.player.state.firstFrameAt - performance.timeOrigin;
      }));
      await fresh.close();
    }

    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto("file://" + makerPage);
    await page.waitForFunction("maker.state.phase === 'ready' && maker.state.previews >= 1", { timeout: 60000 });
    await page.waitForFunction("document.getElementById('preview').contentWindow.Module.player.state.framesReceived > 10");

    // A drop of the JPEG: the file is put in the page first, the clock starts at the drop event.
    const drops = [];
    const base64 = fs.readFileSync(jpeg).toString("base64");
    await page.evaluate((data) => { window.bigJpeg = Uint8Array.from(atob(data), (c) => c.charCodeAt(0)); }, base64);
    for (let run = 0; run < 5; ++run) {
      await armFirstFrame(page);
      const ms = await page.evaluate(async () => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([window.bigJpeg], "big.jpg", { type: "image/jpeg" }));
        const at = performance.now();
        window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
        while (window.firstFrameAt === null) await new Promise((done) => setTimeout(done, 5));
        return window.firstFrameAt - at;
      });
      drops.push(ms);
    }

    // Keys typed into the message, each after the show of the one before has started.
    const keys = [];
    await page.focus("#text");
    for (let run = 0; run < 15; ++run) {
      await armFirstFrame(page);
      await page.evaluate(() => {
        window.keyAt = null;
        document.getElementById("text").addEventListener("keydown", () => { window.keyAt = performance.now(); }, { once: true });
      });
      await page.keyboard.press(run % 2 ? "Backspace" : "x");
      await page.waitForFunction("window.firstFrameAt !== null && window.keyAt !== null", { timeout: 10000 });
      keys.push(await page.evaluate("window.firstFrameAt - window.keyAt"));
    }

    const size = fs.statSync(makerPage).size;
    const line = (what, value, aim) => console.log(`${what.padEnd(58)} ${value.padEnd(28)} ${aim}`);
    line("figure", `maker page (${browserName})`, "aim");
    line("page opened, to the preview's first frame", `${median(opens).toFixed(0)} ms (median of 5)`, "");
    line("12-megapixel JPEG dropped, to the preview's first frame", `${median(drops).toFixed(0)} ms (median of 5)`,
         `under 1500 ms; velmora-pack ${packMs.toFixed(0)} ms`);
    line("key typed, to the preview's first frame of the new show", `${median(keys).toFixed(0)} ms (median of 15)`,
         "under 300 ms");
    line("velmora-maker.html", `${(size / 1024).toFixed(0)} KB`, "under 2048 KB");
    console.log(`opens: ${opens.map((v) => v.toFixed(0)).join(" ")} ms; drops: ${drops.map((v) => v.toFixed(0)).join(" ")} ms; keys: ${keys.map((v) => v.toFixed(0)).join(" ")} ms`);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
