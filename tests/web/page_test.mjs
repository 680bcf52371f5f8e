#!/usr/bin/env node
// page_test.mjs -- pages made by velmora-pack --html, played from file:// in Chromium or Firefox ESR, read back
// from the real canvas at each animation frame
//
// usage: node page_test.mjs BUILD_DIR SOURCE_DIR chromium|firefox
// BUILD_DIR holds velmora.EXE, velmora-pack and the page player (make web).
// npm's puppeteer-core drives the browser (Chromium over CDP, Firefox over
// WebDriver BiDi); scripts/install-deps.sh test puts it in the folder below.
// VELMORA_PACK_QUANTISES=0 (set by CMake): velmora-pack takes only --verbatim GIFs.
// Each check runs on a desktop window and on a 390 x 844 phone viewport with
// touch; the functional checks play at fast speed, so a whole show takes seconds.
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

const [build, source, browserName] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
// Where scripts/install-deps.sh test put npm's puppeteer-core (CMake says).
const nodeModules = [process.env.VELMORA_NODE_MODULES, ...(process.env.NODE_PATH || "").split(":")].filter((d) => d);
const BROWSERS = {
  chromium: { browser: "chrome", executablePath: "/usr/bin/chromium" },
  firefox: { browser: "firefox", executablePath: "/usr/bin/firefox-esr" },
};

const failures = [];
function check(condition, what) {
  console.log((condition ? "ok      " : "FAILED  ") + `${browserName}: ${what}`);
  if (!condition) failures.push(what);
  return condition;
}

// The program's standard output; its exit code must be one of `codes`.
function run(program, args, cwd, codes = [0]) {
  const result = spawnSync(program, args, { cwd, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 26 });
  if (result.error || !codes.includes(result.status)) {
    throw new Error(`${path.basename(program)} ${args.slice(0, 4).join(" ")}...: exit code ${result.status}\n` +
                    String(result.stderr).slice(0, 2000));
  }
  return result.stdout;
}

// --- PNG files (the native --screenshots, the page's captures) -------------

// RGB bytes of an 8-bit RGB or RGBA PNG, not interlaced.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || ![2, 6].includes(body[9]) || body[12] !== 0) throw new Error("PNG not 8-bit RGB(A)");
      channels = body[9] === 2 ? 3 : 4;
    } else if (kind === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data)), stride = width * channels;
  const rows = Buffer.alloc(stride * height), rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0, b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
  }
  for (let i = 0; i < width * height; ++i) rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

// The SHA-1 of the R, G, B, A bytes (A 255) as the page's sampler takes it.
function hashRgb(rgb) {
  const rgba = Buffer.alloc(rgb.length / 3 * 4, 255);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) rgb.copy(rgba, j, i, i + 3);
  return crypto.createHash("sha1").update(rgba).digest("hex");
}

function differs(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height}, native ${b.width}x${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      if (first < 0) first = i / 3;
      ++count;
    }
  }
  return count === 0 ? "" : `${count} pixels differ, the first at (${first % a.width}, ${Math.floor(first / a.width)})`;
}

function writePng(file, width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) Buffer.from(pixel(x, y)).copy(raw, y * (width * 3 + 1) + 1 + x * 3);
  }
  const chunk = (kind, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(kind), body])));
    return Buffer.concat([head, Buffer.from(kind), body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header),
                                        chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]));
}

// --- the page ----------------------------------------------------------------

// Before the page's own script: at each animation frame, the canvas as it is
// (getImageData) with the frame the page says it drew and its phase; its
// SHA-1 (native code: a loop over the bytes is slow in some browsers) comes
// a little later. Registered first, it runs before the page's own callback,
// so it sees what the frame before drew.
const SAMPLER = () => {
  window.__samples = [];
  window.__animationFrames = 0;
  const hex = (digest) => Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  const tick = () => {
    ++window.__animationFrames;
    const canvas = document.getElementById("screen");
    const player = window.Module && window.Module.player;
    if (window.__stopSampling) return;
    if (canvas && player && player.state.drawn && window.__samples.length < 20000) {
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      const s = { hash: null, time: player.state.drawn.time, number: player.state.drawn.number,
                  width: canvas.width, height: canvas.height, phase: player.state.phase,
                  paused: player.state.paused, shows: player.state.shows };
      window.__samples.push(s);
      crypto.subtle.digest("SHA-1", data).then((digest) => { s.hash = hex(digest); });
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};

const VIEWS = {
  desktop: { width: 1024, height: 768 },
  phone: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
};

class Session {
  constructor(browser, view) {
    this.browser = browser;
    this.view = view;
  }

  async open(url) {
    const page = await this.browser.newPage();
    await page.setViewport(VIEWS[this.view]);
    await page.evaluateOnNewDocument(SAMPLER);
    await page.goto(url);
    return page;
  }
}

async function waitFor(page, expression, timeoutS) {
  const handle = await page.waitForFunction(expression, { timeout: timeoutS * 1000, polling: 50 });
  return handle.jsonValue();
}

async function tryWait(page, expression, timeoutS) {
  try {
    return await waitFor(page, expression, timeoutS);
  } catch {
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function playToEnd(page, timeoutS = 90) {
  await waitFor(page, "Module.player.state.phase === 'ended'", timeoutS);
  return page.evaluate("JSON.stringify([Module.player.state.exitCode, document.getElementById('screen').width, " +
                       "document.getElementById('screen').height])");
}

// The page's capture hook against native PNGs.
async function compareCaptures(page, nativePngs, what) {
  const captures = await page.evaluate("Module.player.state.captures");
  check(captures.length === nativePngs.length, `${what}: ${captures.length} captures (of ${nativePngs.length})`);
  captures.forEach((capture, i) => {
    if (i >= nativePngs.length) return;
    const result = differs(decodePng(Buffer.from(capture.png.split(",")[1], "base64")),
                           decodePng(fs.readFileSync(nativePngs[i])));
    const when = capture.time === null || capture.time === Infinity ? "the end" : `${capture.time} s`;   // end: Infinity (null over CDP)
    check(result === "", `${what}: the frame captured at ${when} equals the native --screenshot` +
                         (result ? ` (${result})` : ""));
  });
}

// Every frame the canvas showed, read back at its animation frames, against
// the native machine's --screenshot at the virtual time the page drew it
// for: `args` are the native options of the same show (keys, loop, until).
// Frames while the Pause key holds are left out (no virtual time passes, a
// cursor blinks). After the end the canvas must show the final screen only,
// and the page draw no other frame (an older one may look the same).
async function compareSamples(page, exe, args, work, what) {
  await sleep(700);   // some 40 animation frames after the end
  await page.evaluate("window.__stopSampling = true");
  await waitFor(page, "window.__samples.every((s) => s.hash !== null)", 30);
  // One of each run of equal samples.
  const samples = (await page.evaluate("window.__samples")).filter((s, i, all) => i === 0 ||
    ["hash", "time", "phase", "paused", "shows"].some((k) => s[k] !== all[i - 1][k]));
  const frames = await page.evaluate("window.__animationFrames");
  const shown = samples.filter((s) => s.phase === "running" && !s.paused);
  const dir = fs.mkdtempSync(path.join(work, "samples-"));
  const times = [...new Set(shown.map((s) => s.time))];
  const shot = (t) => path.join(dir, `at-${t}.png`);
  const shots = times.map((t) => `--screenshot=${(t / 1000 + 1e-6).toFixed(9)}:${shot(t)}`);
  run(exe, ["--display=headless", ...args, ...shots, `--screenshot=end:${path.join(dir, "end.png")}`],
      path.dirname(exe), [0, 1, 124]);
  const nativeHash = new Map(times.map((t) => [t, hashRgb(decodePng(fs.readFileSync(shot(t))).rgb)]));
  const wrong = shown.filter((s) => nativeHash.get(s.time) !== s.hash);
  check(shown.length >= 3 && wrong.length === 0,
        `${what}: all ${shown.length} frames read from the canvas in ${frames} animation frames equal native ` +
        `--screenshots` + (wrong.length ? ` (${wrong.length} differ, the first at ${wrong[0].time} ms)` : ""));
  const end = hashRgb(decodePng(fs.readFileSync(path.join(dir, "end.png"))).rgb);
  const after = samples.filter((s) => s.phase === "ended");
  const strays = after.filter((s) => s.hash !== end || s.number !== after[0].number);
  check(after.length >= 1 && strays.length === 0,
        `${what}: after the end the canvas shows the final screen only (${after.length} changes after the end` +
        (strays.length ? `; not the final frame ${after[0].number}: ${JSON.stringify(strays.map((s) => [s.number, s.time,
          s.hash === end ? "its pixels" : s.hash === nativeHash.get(s.time) ? "that frame" : "no frame of the show"]))}`
          : "") + ")");
  fs.rmSync(dir, { recursive: true, force: true });
}

// --- the checks ----------------------------------------------------------------

async function checkStoredAndPhoto(session, f) {
  let page = await session.open(`file://${f.stored}?speed=fast&keys=20:Space&capture=${f.times.join(",")}`);
  check(await playToEnd(page) === "[0,720,400]", "the stored show plays to its end: exit code 0 on the 720 x 400 text screen");
  await compareCaptures(page, f.native, "stored show");
  await compareSamples(page, f.exe, ["--keys=20:Space"], f.work, "stored show at fast speed");
  await page.close();

  page = await session.open(`file://${f.photoPage}?speed=fast&keys=12:Space&capture=11,end`);
  check(await playToEnd(page) === "[0,720,400]", "a page from a photograph and a text plays to its end");
  await compareCaptures(page, f.photoNative, "photograph page");
  await compareSamples(page, f.photoShow, ["--keys=12:Space"], f.work, "photograph page");
  await page.close();

  // At real speed, to its final screen: the frames as the page's clock reaches them, and what stays after.
  page = await session.open(`file://${f.stored}?keys=3:Space`);
  check(await playToEnd(page, 60) === "[0,720,400]", "the stored show at real speed plays to its end");
  await compareSamples(page, f.exe, ["--keys=3:Space"], f.work, "stored show at real speed");
  await page.close();
}

async function checkHoldAndLoop(session, f) {
  const byTime = Object.fromEntries(f.times.map((t, i) => [t, f.native[i]]));
  const held = "keys=12:Pause,15:Space,20:Space,24:Pause,24.5:Esc";
  let page = await session.open(`file://${f.stored}?speed=fast&${held}&capture=${f.times.join(",")}`);
  check(await playToEnd(page) === "[0,720,400]", "a show held twice by Pause plays to its end: exit code 0");
  await compareCaptures(page, f.native, "held show");
  await compareSamples(page, f.exe, ["--" + held], f.work, "held show");
  await page.close();

  // A round is the show, then a second of its last screen.
  const later = ["12.5", "21"].map((t) => (f.roundS + Number(t)).toFixed(9));
  const until = (f.roundS + 22).toFixed(9);
  page = await session.open(`file://${f.stored}?speed=fast&loop&keys=20:Space&until=${until}` +
                            `&capture=12.5,21,${later.join(",")}`);
  check(await playToEnd(page) === "[124,640,480]", "?loop plays the show again until ?until powers it off (124)");
  await compareCaptures(page, [byTime["12.5"], byTime["21"], byTime["12.5"], byTime["21"]], "looping show");
  await compareSamples(page, f.exe, ["--loop", "--keys=20:Space", `--until=${until}`], f.work, "looping show");
  await page.close();
}

async function checkHiddenPage(session, f) {
  const native = [0, 1].map((i) => path.join(f.work, `hidden-${i}.png`));
  run(f.exe, ["--display=headless", "--keys=20:Space", `--screenshot=2.5:${native[0]}`, `--screenshot=4:${native[1]}`],
      build);
  const page = await session.open(`file://${f.stored}?speed=real&until=4.5&capture=2.5,4`);
  const now = "[Module.player.state.frameTime, Module.player.state.framesReceived]";
  await waitFor(page, "Module.player.state.frameTime > 1000", 30);
  const atHiding = (await page.evaluate(now))[0];
  // A hidden tab as the page sees it: it reads document.hidden at each frame and wait.
  await page.evaluate("Object.defineProperty(document, 'hidden', {configurable: true, get: () => true}); " +
                      "Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'hidden'}); " +
                      "document.dispatchEvent(new Event('visibilitychange'))");
  // Still: no new frame for 0.3 s, within 10 s (the machine may be a slice late to notice).
  let last = await page.evaluate(now), since = Date.now();
  const end = Date.now() + 10000;
  while (Date.now() - since < 300 && Date.now() < end) {
    await sleep(50);
    const sample = await page.evaluate(now);
    if (JSON.stringify(sample) !== JSON.stringify(last)) {
      last = sample;
      since = Date.now();
    }
  }
  await sleep(1500);
  const hidden = await page.evaluate(now);
  check(Date.now() - since >= 1800 && JSON.stringify(hidden) === JSON.stringify(last) && hidden[0] - atHiding < 1000 &&
        await page.evaluate("Module.player.state.phase") === "running",
        `a hidden page holds virtual time: hidden at ${atHiding / 1000} s, held at ${last[0] / 1000} s, ` +
        `then ${hidden[0] / 1000} s after 1.5 s`);

  const shownAt = Date.now();
  await page.evaluate("delete document.hidden; delete document.visibilityState; " +
                      "document.dispatchEvent(new Event('visibilitychange'))");
  const movedOn = await tryWait(page, `Module.player.state.frameTime > ${hidden[0] + 500}`, 10);
  const moved = movedOn === null ? null : (await page.evaluate(now))[0] - hidden[0];
  const wallMs = Date.now() - shownAt;
  // Never more than the wall time since (a load only slows it): no jump over the hidden time.
  check(moved !== null && moved <= wallMs + 250,
        `shown again, virtual time goes on from where it stood: ${moved && Math.round(moved)} ms in ${wallMs} ms of wall time`);
  check(await playToEnd(page) === "[124,640,480]", "the show shown again plays to ?until (124)");
  await compareCaptures(page, native, "show hidden a while");
  await compareSamples(page, f.exe, ["--until=4.5"], f.work, "show hidden a while");
  await page.close();
}

// A key press as a keyboard sends it, with modifiers held around it.
async function press(page, key, modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
}

async function checkEndKeysAndPause(session, f) {
  const page = await session.open(`file://${f.stored}?end-keys=Esc`);
  await waitFor(page, "Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30);
  await press(page, "KeyA");
  await press(page, "Pause");
  check(await tryWait(page, "Module.player.state.paused && document.title === 'velmora (paused)'", 10) !== null,
        "Pause holds the show in the page; the title says paused");
  const received = await page.evaluate("Module.player.state.framesReceived");
  const drawing = await tryWait(page, `Module.player.state.framesReceived > ${received} + 20`, 5) !== null;
  check(drawing && (await page.evaluate("document.getElementById('message').textContent")).startsWith("Paused"),
        "while held, the page goes on drawing the screen and says it is paused");
  await press(page, " ");
  const resumed = await tryWait(page, "!Module.player.state.paused && document.title === 'velmora'", 10) !== null &&
                  await page.evaluate("Module.player.state.phase") === "running";
  check(resumed, "a key outside ?end-keys resumes the held show and ends nothing");
  await press(page, "Escape");
  const ended = await tryWait(page, "Module.player.state.phase === 'ended'", 20) !== null &&
                [0, 1].includes(await page.evaluate("Module.player.state.exitCode"));
  const typed = await page.evaluate("Module.player.state.typed");
  check(ended && JSON.stringify(typed) === JSON.stringify([-2, 0x3920, 0x011b]),
        `?end-keys=Esc: the a is dropped, Esc ends the show (typed: ${JSON.stringify(typed)})`);
  await page.close();
}

// Key presses (puppeteer's key name, modifiers held) and the keystroke the PC
// BIOS stores: scan code << 8 | ASCII; null: the window's own key.
const KEYS = [
  ["KeyA", [], 0x1e61],
  ["KeyA", ["Shift"], 0x1e41],
  ["Digit2", ["Control"], 0x0300],
  ["Enter", [], 0x1c0d],
  ["F1", ["Alt"], 0x6800],
  ["ArrowUp", [], 0x4800],
  ["Backquote", ["Shift"], 0x297e],
  ["Tab", ["Shift"], 0x0f00],
  ["F11", [], 0x8500],
  ["Enter", ["Alt"], null],      // full screen
  ["F5", ["Control"], null],     // a screenshot
  ["ShiftLeft", [], null],       // no keystroke
];

async function checkKeys(session, f, downloads) {
  const page = await session.open(`file://${f.stored}`);
  await waitFor(page, "Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30);
  // The screenshot's download, as the page starts it (the browser saves it to `downloads` too where it can).
  await page.evaluate(() => {
    window.__downloads = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      window.__downloads.push({ name: this.download, href: this.href });
      return click.call(this);
    };
  });
  for (const [key, modifiers] of KEYS) await press(page, key, modifiers);
  const expected = KEYS.map(([, , word]) => word).filter((w) => w !== null);
  const typed = await tryWait(page, `Module.player.state.typed.length >= ${expected.length} && Module.player.state.typed`, 10) ||
                await page.evaluate("Module.player.state.typed");
  check(JSON.stringify(typed) === JSON.stringify(expected),
        `keys typed give the window's keystrokes: ${typed.map((w) => w.toString(16).padStart(4, "0")).join(" ")}`);
  check(await tryWait(page, "document.fullscreenElement !== null", 5) !== null, "Alt+Enter puts the page in full screen");
  const shot = await tryWait(page, "window.__downloads.length > 0 && window.__downloads[0]", 10);
  check(shot !== null && /^velmora-\d{8}-\d{6}\.png$/.test(shot.name), `Ctrl+F5 downloads a screenshot: ${shot && shot.name}`);
  if (shot) {
    const bytes = await page.evaluate(async (href) => {
      const buffer = await (await fetch(href)).arrayBuffer();
      return Array.from(new Uint8Array(buffer.slice(0, 8)));
    }, shot.href).catch(() => []);
    check(Buffer.from(bytes).equals(Buffer.from("\x89PNG\r\n\x1a\n", "latin1")), "the screenshot is a PNG");
  }
  if (downloads) {
    const saved = await (async () => {
      for (let i = 0; i < 100; ++i) {
        const names = fs.readdirSync(downloads).filter((n) => /^velmora-.*\.png$/.test(n));
        if (names.length > 0) return names;
        await sleep(100);
      }
      return [];
    })();
    check(saved.length === 1, `the browser saves the screenshot: ${saved}`);
  }
  await page.close();
}

// A file given to the page as a person gives it: picked in the page's file
// dialog, or dropped on it. Either way the browser hands over a file that is
// read only when the page asks (the dropped one comes from an input of the
// test's own, so a huge file costs nothing until then).
async function give(page, how, file) {
  if (how === "picked") {
    await (await page.$("#file")).uploadFile(file);
    return;
  }
  const source = await page.evaluateHandle(() => {
    let input = document.getElementById("drop-source");
    if (!input) {
      input = Object.assign(document.createElement("input"), { type: "file", id: "drop-source", hidden: true });
      document.body.append(input);
    }
    return input;
  });
  await source.uploadFile(file);
  await page.evaluate((input) => {
    const transfer = new DataTransfer();
    transfer.items.add(input.files[0]);
    for (const kind of ["dragenter", "dragover", "drop"]) {
      window.dispatchEvent(new DragEvent(kind, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, source);
  await source.dispose();
}

const playerState = (page) => page.evaluate("JSON.stringify(Module.player.state, ['shows', 'phase', 'showBytes', " +
                                            "'exitCode', 'lastLine'])").then(JSON.parse);

// Gives the page a file and waits for it to start the next show: the page's
// state then (after `until` holds), or null when no show started.
async function playsNext(page, how, file, until = "true") {
  const { shows } = await playerState(page);
  await give(page, how, file);
  const started = await tryWait(page, `Module.player.state.shows === ${shows + 1} && (${until})`, 20);
  return started === null ? null : playerState(page);
}

async function checkFiles(session, f) {
  const otherSize = fs.statSync(f.photoShow).size;
  const page = await session.open(`file://${f.stored}`);
  // Every file the page reads, by size: a file too large must be refused unread.
  await page.evaluate(() => {
    window.__reads = [];
    const arrayBuffer = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () {
      window.__reads.push(this.size);
      return arrayBuffer.call(this);
    };
  });
  await waitFor(page, "Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30);
  const firstSize = await page.evaluate("Module.player.state.showBytes");

  const replaced = await playsNext(page, "picked", f.photoShow, "Module.player.state.phase === 'running'");
  check(replaced !== null && replaced.showBytes === otherSize && firstSize !== otherSize,
        "a show file picked replaces the running show");

  // Files that are no show are refused: the running show goes on, and the panel says why.
  const tooLarge = "it is 700 MB, and a show file the page plays is at most 128 MB";
  const refusals = [
    [f.notes, "dropped", "a text file", "not a show that velmora-pack made"],
    [f.jpeg, "dropped", "a JPEG", "not a show that velmora-pack made"],
    [f.huge, "picked", "a file of 700 MB", tooLarge],
    [f.huge, "dropped", "a file of 700 MB", tooLarge],
  ];
  const playing = JSON.stringify(await playerState(page));
  for (const [file, how, what, words] of refusals) {
    await page.evaluate("Module.player.state.refusal = ''");
    await give(page, how, file);
    const why = await tryWait(page, "Module.player.state.refusal !== '' && !document.getElementById('panel').hidden && " +
                                    "document.getElementById('message').textContent", 10);
    await sleep(300);
    const state = JSON.stringify(await playerState(page));
    check(why !== null && why.includes(words) && state === playing,
          `${what} ${how} is refused and the show playing goes on: ${why} ${state}`);
  }
  const reads = await page.evaluate("window.__reads");
  check(reads.every((size) => size < 128 << 20), `a file too large is refused before it is read (files read: ${reads})`);

  // Damaged shows play and end as the same files do natively.
  for (const [file, what] of [[f.cutShow, "a show cut short before its block"],
                              [f.farShow, "a show whose base mark says FFFFFFFFh"]]) {
    const native = f.natively.get(file);
    const ended = await playsNext(page, "dropped", file, "Module.player.state.phase === 'ended'");
    check(native.code === 100 && ended !== null && ended.exitCode === native.code && ended.lastLine === native.line,
          `${what} ends in the page as natively: ${ended && [ended.exitCode, ended.lastLine]}, natively ` +
          `${[native.code, native.line]}`);
  }

  // Whatever came before, later files play: a page that velmora-pack made is a show, picked or dropped.
  for (const [file, how, what] of [[f.stored, "dropped", "a page made by velmora-pack, dropped, plays its show"],
                                   [f.photoPage, "picked", "a page made by velmora-pack, picked, plays its show"],
                                   [f.photoShow, "dropped", "a show file dropped plays"]]) {
    const started = await playsNext(page, how, file, "Module.player.state.phase === 'running'");
    check(started !== null && started.showBytes === fs.statSync(file).size, what);
  }

  // Refused once more, then ended: "Play again" plays the show that played, not the file refused.
  await page.evaluate("Module.player.state.refusal = ''");
  await give(page, "dropped", f.notes);
  await waitFor(page, "Module.player.state.refusal !== ''", 10);
  await press(page, " ");
  await waitFor(page, "Module.player.state.phase === 'ended'", 20);
  const { shows } = await playerState(page);
  await page.evaluate("document.getElementById('again').click()");
  check(await tryWait(page, `Module.player.state.shows === ${shows + 1} && Module.player.state.phase === 'running'`, 10) !== null &&
        await page.evaluate("Module.player.state.showBytes") === otherSize,
        "Play again replays the last show that played");
  await page.close();
}

async function checkEndPanel(session, f) {
  // Cut inside its block, a show ends with its run-time error, as natively.
  let page = await session.open(`file://${f.stored}?speed=fast`);
  await waitFor(page, "Module.player.state.phase === 'running'", 30);
  await give(page, "dropped", f.brokenShow);
  await waitFor(page, "Module.player.state.shows === 2 && Module.player.state.phase === 'ended'", 20);
  const text = await page.evaluate("document.getElementById('panel').textContent.replace(/\\s+/g, ' ')");
  check(text.includes("exit code 100 (the show: the program file ends inside a section)") &&
        text.includes("Runtime error 100 at LoadGlyphTable (read)"),
        `the end panel names the exit code's meaning and the show's last line: ${text.slice(0, 160)}`);
  await page.close();

  page = await session.open(`file://${f.stored}?keys=20:Nokey`);
  await waitFor(page, "Module.player.state.phase === 'ended'", 20);
  const message = await page.evaluate("document.getElementById('message').textContent");
  check(message.includes("exit code 64") && message.includes("?keys=") && !message.includes("--keys"),
        `a URL error names the URL's option: ${message}`);
  await page.close();
}

async function checkWithoutShow(session) {
  const page = await session.open(`file://${path.join(build, "velmora-player.html")}`);
  const text = await waitFor(page, "!document.getElementById('panel').hidden && " +
                                   "document.getElementById('message').textContent", 10);
  check(text.includes("open a show file"), "the bare player asks for a show file");
  const controls = await page.evaluate("document.getElementById('controls').textContent");
  check(["Pause", "?loop", "?end-keys=Esc"].every((w) => controls.includes(w)),
        "the page's controls name Pause, ?loop and ?end-keys");
  await page.close();
}

// The canvas in the viewport: the whole 4:3 picture, no scrolling sideways.
async function fits(page) {
  return page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    const root = document.documentElement, view = window.visualViewport || { width: innerWidth, height: innerHeight };
    const inside = r.left >= -0.5 && r.top >= -0.5 && r.right <= view.width + 0.5 && r.bottom <= view.height + 0.5;
    const fills = Math.abs(r.width - view.width) < 1 || Math.abs(r.height - view.height) < 1;
    return { ok: inside && fills && Math.abs(r.width / r.height - 4 / 3) < 0.01 && root.scrollWidth <= root.clientWidth &&
                 window.scrollX === 0,
             rect: [r.left, r.top, r.width, r.height].map(Math.round), view: [view.width, view.height],
             scrollWidth: root.scrollWidth };
  });
}

async function tap(page, selectorOrPoint) {
  if (typeof selectorOrPoint === "string") {
    const r = await page.evaluate((s) => {
      const b = document.querySelector(s).getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];
    }, selectorOrPoint);
    await page.touchscreen.tap(r[0], r[1]);
  } else {
    await page.touchscreen.tap(...selectorOrPoint);
  }
}

async function checkPhone(session, f) {
  let page = await session.open(`file://${f.stored}?keys=3:Space`);
  await waitFor(page, "Module.player.state.framesReceived > 5", 30);
  let fit = await fits(page);
  check(fit.ok, `held upright, the picture fits the phone: canvas ${fit.rect}, view ${fit.view}, scroll width ${fit.scrollWidth}`);
  check(await playToEnd(page, 60) === "[0,720,400]", "the stored show plays to its end on the phone");
  fit = await fits(page);
  check(fit.ok, `the text screen fits too: canvas ${fit.rect}, view ${fit.view}`);
  await compareSamples(page, f.exe, ["--keys=3:Space"], f.work, "stored show at real speed on the phone");
  await page.setViewport({ ...VIEWS.phone, width: 844, height: 390 });
  await sleep(300);
  fit = await fits(page);
  check(fit.ok, `turned sideways, it fits again: canvas ${fit.rect}, view ${fit.view}`);
  await page.close();

  // The menu's buttons are big enough for a finger; Pause holds, a tap resumes, the next tap ends.
  page = await session.open(`file://${f.stored}`);
  await waitFor(page, "Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30);
  await tap(page, "#menu");
  const sizes = await page.evaluate(() => ["#menu", "#pause", "#full", "#open"].map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [s, Math.round(r.width), Math.round(r.height)];
  }));
  check(sizes.every(([, w, h]) => w >= 44 && h >= 44), `the menu and its buttons are big enough for a finger: ${JSON.stringify(sizes)}`);
  await tap(page, "#pause");
  check(await tryWait(page, "Module.player.state.paused", 10) !== null, "the menu's Pause holds the show");
  await tap(page, [195, 150]);
  check(await tryWait(page, "!Module.player.state.paused && Module.player.state.phase === 'running'", 10) !== null,
        "a tap resumes the held show");
  await tap(page, [195, 150]);
  const ended = await tryWait(page, "Module.player.state.phase === 'ended'", 20) !== null;
  const typed = await page.evaluate("Module.player.state.typed");
  check(ended && JSON.stringify(typed) === JSON.stringify([-2, 0x3920, 0x3920]),
        `a tap ends the show as a key does (typed: ${JSON.stringify(typed)})`);
  await page.close();

  page = await session.open(`file://${f.stored}?end-keys=Esc`);
  await waitFor(page, "Module.player.state.phase === 'running' && Module.player.state.framesReceived > 5", 30);
  await tap(page, [195, 150]);
  await sleep(500);
  check(await page.evaluate("Module.player.state.phase === 'running' && Module.player.state.typed.length === 0"),
        "with ?end-keys=Esc a tap is dropped as the Space key is");
  await tap(page, "#menu");
  await tap(page, "#full");
  check(await tryWait(page, "document.fullscreenElement !== null", 5) !== null, "the menu's Full screen puts the page in full screen");
  await page.close();
}

// --- the fixtures ----------------------------------------------------------------

function makeFixtures(work) {
  const pack = path.join(build, "velmora-pack"), data = path.join(source, "data");
  const f = { work, exe: path.join(build, "velmora.EXE"), stored: path.join(work, "stored.html") };
  run(pack, ["--picture", path.join(data, "picture.gif"), "--verbatim", "--message", path.join(data, "message.txt"),
             "--html", f.stored]);

  // A photograph and a text, as a page and as a native show of the same block.
  const photoDir = path.join(work, "photo");
  fs.mkdirSync(photoDir);
  const photo = path.join(work, "harbour.png");
  writePng(photo, 320, 200, (x, y) => [Math.floor(x * 255 / 319), Math.floor(y * 255 / 199), (x + y) % 256]);
  const text = path.join(work, "greeting.txt");
  fs.writeFileSync(text, "Happy birthday, Anna! \u263A Thirty years in the harbour.\n");
  f.photoPage = path.join(work, "photo.html");
  f.photoShow = path.join(photoDir, "velmora.EXE");
  let picture = ["--picture", photo];
  if (process.env.VELMORA_PACK_QUANTISES === "0") {
    console.log("velmora-pack was built without libimagequant: the stored picture stands in for the photograph");
    picture = ["--picture", path.join(data, "picture.gif"), "--verbatim"];
  }
  run(pack, [...picture, "--message", text, "--html", f.photoPage, "-o", f.photoShow]);

  // Native screenshots of the same commands.
  f.times = ["4", "12", "12.5", "20.02", "21", "25", "end"];
  f.native = f.times.map((_, i) => path.join(work, `native-${i}.png`));
  run(f.exe, ["--display=headless", "--keys=20:Space", ...f.times.map((t, i) => `--screenshot=${t}:${f.native[i]}`)], build);
  f.photoNative = [0, 1].map((i) => path.join(work, `photo-${i}.png`));
  run(f.photoShow, ["--display=headless", "--keys=12:Space", `--screenshot=11:${f.photoNative[0]}`,
                    `--screenshot=end:${f.photoNative[1]}`], photoDir);

  // A round is the show, then a second of its last screen.
  const dump = fs.mkdtempSync(path.join(work, "round-"));
  run(f.exe, ["--display=headless", "--keys=20:Space", `--dump=end:${dump}`], build);
  f.roundS = JSON.parse(fs.readFileSync(path.join(dump, "state.json"), "utf8")).time_ms / 1000 + 1;

  // Files that are no show; a sparse file of 700 MB; damaged shows: cut short
  // before their block or inside it, or with a base mark that says FFFFFFFFh,
  // with their exit code and last line natively.
  f.notes = path.join(work, "notes.txt");
  fs.writeFileSync(f.notes, "Happy birthday!\n");
  f.jpeg = path.join(work, "photo.jpg");
  fs.writeFileSync(f.jpeg, Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]));
  f.huge = path.join(work, "huge.EXE");
  fs.closeSync(fs.openSync(f.huge, "w"));
  fs.truncateSync(f.huge, 700e6);
  const show = fs.readFileSync(f.photoShow);
  const base = Number(/base\s+(\d+)/.exec(run(pack, ["--info", f.photoShow]).toString())[1]);
  f.cutShow = path.join(work, "cut.EXE");
  fs.writeFileSync(f.cutShow, show.subarray(0, base - 100));
  f.brokenShow = path.join(work, "broken.EXE");
  fs.writeFileSync(f.brokenShow, show.subarray(0, base + 3000));
  f.farShow = path.join(work, "far.EXE");
  const far = Buffer.from(show);
  far.writeUInt32LE(0xffffffff, far.indexOf(Buffer.from("VELMORA:BASE:v1\0", "latin1")) + 16);
  fs.writeFileSync(f.farShow, far);
  f.natively = new Map([f.cutShow, f.farShow].map((file) => {
    const dir = fs.mkdtempSync(path.join(work, "native-"));
    fs.copyFileSync(file, path.join(dir, "velmora.EXE"));
    fs.chmodSync(path.join(dir, "velmora.EXE"), 0o755);
    const result = spawnSync(path.join(dir, "velmora.EXE"), ["--display=headless"], { cwd: dir, encoding: "latin1" });
    return [file, { code: result.status, line: result.stdout.trim().split("\n").pop() }];
  }));
  return f;
}

async function main() {
  if (!BROWSERS[browserName]) {
    console.log("usage: page_test.mjs BUILD_DIR SOURCE_DIR chromium|firefox");
    return 64;
  }
  if (!fs.existsSync(path.join(build, "velmora-player.html"))) {
    console.log(`skipped: no page player in ${build}; \`make web\` builds it (make test does)`);
    return 77;
  }
  let puppeteer = null;
  for (const dir of nodeModules) {
    try {
      puppeteer = createRequire(path.join(dir, "page_test.js"))("puppeteer-core");
      break;
    } catch {
      // the next folder
    }
  }
  if (!puppeteer) {
    console.log(`puppeteer-core is not in ${nodeModules.join(", ") || "VELMORA_NODE_MODULES"}: ` +
                "`make deps-test` (scripts/install-deps.sh test) installs it");
    return 1;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-page-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `velmora-${browserName}-`));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-downloads-"));
  let browser;
  try {
    const f = makeFixtures(work);
    const options = { ...BROWSERS[browserName], headless: true, userDataDir: profile, protocolTimeout: 120000 };
    if (browserName === "chromium") {
      options.args = ["--mute-audio", ...(process.getuid() === 0 ? ["--no-sandbox"] : [])];
    } else {
      options.extraPrefsFirefox = { "browser.download.dir": downloads, "browser.download.folderList": 2,
                                    "browser.download.useDownloadDir": true,
                                    "browser.download.always_ask_before_handling_new_types": false };
    }
    browser = await puppeteer.launch(options);
    let saved = null;
    if (browserName === "chromium") {
      const cdp = await browser.target().createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      saved = downloads;
    }
    for (const view of Object.keys(VIEWS)) {
      console.log(`--- ${view}`);
      const session = new Session(browser, view);
      await checkStoredAndPhoto(session, f);
      if (view === "phone") {
        await checkPhone(session, f);
        continue;
      }
      await checkHoldAndLoop(session, f);
      await checkHiddenPage(session, f);
      await checkEndKeysAndPause(session, f);
      await checkKeys(session, f, saved);
      await checkFiles(session, f);
      await checkEndPanel(session, f);
      await checkWithoutShow(session);
    }
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const dir of [work, profile, downloads]) fs.rmSync(dir, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    console.log(`${failures.length} check(s) failed`);
    return 1;
  }
  return 0;
}

process.exitCode = await main().catch((error) => {
  console.log(`FAILED  ${browserName}: ${error.stack || error}`);
  return 1;
});
