// maker_test.js -- the maker page in headless Chromium and Firefox: its downloads are velmora-pack's files
//
// usage: node maker_test.js BUILD_DIR SOURCE_DIR   (puppeteer-core on NODE_PATH)
//
// For a photograph, a pixel-art PNG and the stored picture, each with a
// message and a few option sets, the page is set as a user sets it (files
// picked, text typed, controls changed) and then:
// - the show for Linux, the page (and the show for DOS, where the maker page
//   carries the DOS program) it downloads equal, byte for byte, what
//   velmora-pack writes from the same files and options;
// - the downloaded page plays, and its frames at a few virtual times equal the
//   downloaded Linux show's --screenshots, and so do the preview's frames;
// - each bad input shows velmora-pack's own words, marks what it must, keeps
//   what was typed, and the page goes on working.
"use strict";
const { execFileSync, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (e) {
  console.log("skipped: puppeteer-core is not installed (scripts/install-deps.sh test installs it)");
  process.exit(77);
}

const [build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const makerPage = path.join(build, "velmora-maker.html");
const pack = path.join(build, "velmora-pack");
const failures = [];

function check(condition, what) {
  console.log((condition ? "ok      " : "FAILED  ") + what);
  if (!condition) failures.push(what);
  return condition;
}

function run(program, args, cwd) {
  const result = spawnSync(program, args, { cwd, encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")}: exit code ${result.status}\n${result.stderr}`);
  return result;
}

// velmora-pack's own words for a file it refuses: its lines without the "velmora-pack: " prefix.
function packRefusal(args, cwd) {
  const result = spawnSync(pack, args, { cwd, encoding: "utf8" });
  if (result.status === 0) throw new Error(`velmora-pack ${args.join(" ")} took what it should refuse`);
  return result.stderr.trim().split("\n").map((line) => line.replace(/^velmora-pack: /, ""));
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// ---- inputs ----

function makeInputs(work) {
  execFileSync(path.join(build, "make-example-pictures"), [work]);
  run("ffmpeg", ["-loglevel", "error", "-y", "-i", path.join(work, "flower.png"), "-q:v", "3",
                 path.join(work, "flower.jpg")]);
  fs.copyFileSync(path.join(source, "data", "picture.gif"), path.join(work, "picture.gif"));
  const texts = {
    greeting: "Happy birthday, Anna! \u263A Gr\u00FC\u00DFe aus dem Hafen.\n\u2550\u2550 \u2665 \u2550\u2550\nSee you soon.\n",
    pixels: "Eight bits, sixteen dots: \u2591\u2592\u2593\u2588 and a \u266B.",
    stored: fs.readFileSync(path.join(source, "data", "message.txt"), "utf8"),
  };
  // A typeface with a glyph of its own (A is a filled box) and the colours backwards.
  const font = fs.readFileSync(path.join(source, "data", "font.txt"), "utf8").split("\n");
  const a = font.findIndex((line) => /^glyph 65\b/.test(line));
  for (let row = 1; row <= 20; ++row) font[a + row] = "########";
  fs.writeFileSync(path.join(work, "boxes.txt"), font.join("\n"));
  const colours = fs.readFileSync(path.join(source, "data", "colours.txt"), "utf8").split("\n")
    .filter((line) => /^\s*\d/.test(line));
  fs.writeFileSync(path.join(work, "backwards.txt"), colours.slice(0, 255).reverse().concat(colours[255]).join("\n") + "\n");
  // Damaged ones: a glyph row short, a value over 63.
  const short = fs.readFileSync(path.join(source, "data", "font.txt"), "utf8").split("\n");
  short[a + 3] = "####";
  fs.writeFileSync(path.join(work, "short.txt"), short.join("\n"));
  fs.writeFileSync(path.join(work, "hot.txt"), colours.map((line, i) => (i === 7 ? "64 0 0" : line)).join("\n") + "\n");
  // Not a picture; a PNG whose header claims more pixels than the packer takes; a text saved as UTF-16.
  fs.writeFileSync(path.join(work, "notes.png"), "these are notes, not a picture\n");
  fs.writeFileSync(path.join(work, "huge.png"), hugePng(20000, 6000));
  fs.writeFileSync(path.join(work, "wide.txt"), Buffer.from("\uFEFFHello", "utf16le"));
  return texts;
}

// A PNG of the given size whose pixels are never reached: readers stop at its header's size.
function hugePng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const chunk = (kind, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([Buffer.from(kind), body])));
    return Buffer.concat([head, Buffer.from(kind), body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk("IHDR", ihdr),
                        chunk("IDAT", Buffer.from([0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01])), chunk("IEND", Buffer.alloc(0))]);
}

// Each case: the page's inputs and the velmora-pack options that say the same.
const CASES = [
  { picture: "flower.jpg", text: "greeting", options: {} },
  { picture: "flower.jpg", text: "greeting", options: { dither: true, "palette-order": "as-is", band: "plain" } },
  { picture: "sprite.png", text: "pixels", options: {} },
  { picture: "sprite.png", text: "pixels", options: { scale: "smooth", "share-255": true, repeat: true } },
  { picture: "picture.gif", text: "stored", options: {} },
  { picture: "picture.gif", text: "greeting", options: { dither: true, scale: "sharp" },
    font: "boxes.txt", colours: "backwards.txt" },
];

function packArgs(c, work) {
  const args = ["--picture", path.join(work, c.picture), "--message", path.join(work, c.text + ".msg")];
  for (const [name, value] of Object.entries(c.options)) args.push(value === true ? "--" + name : `--${name}=${value}`);
  if (c.font) args.push("--font", path.join(work, c.font));
  if (c.colours) args.push("--colours", path.join(work, c.colours));
  return args;
}

function describe(c) {
  const options = Object.entries(c.options).map(([n, v]) => (v === true ? n : n + "=" + v));
  if (c.font) options.push("font " + c.font);
  if (c.colours) options.push("colours " + c.colours);
  return `${c.picture} + ${c.text}${options.length ? " (" + options.join(", ") + ")" : ""}`;
}

// ---- the page ----

async function launch(kind, downloads) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-profile-"));
  const browser = kind === "firefox"
    ? await puppeteer.launch({
      browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: true, userDataDir: profile,
      extraPrefsFirefox: {
        "browser.download.dir": downloads, "browser.download.folderList": 2, "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
        "browser.download.manager.showWhenStarting": false,
      },
    })
    : await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, userDataDir: profile,
                               args: os.userInfo().uid === 0 ? ["--no-sandbox"] : [] });
  return { browser, profile };
}

async function openMaker(browser, kind, downloads) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => failures.push(`${kind}: a page error: ${e.message}`) && console.log("page error:", e.message));
  if (kind === "chromium") {
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  }
  await page.goto("file://" + makerPage);
  await page.waitForFunction("maker.state.phase === 'ready' && maker.state.previews >= 1", { timeout: 60000 });
  return page;
}

async function pickFile(page, input, file) {
  const before = await page.evaluate("maker.state.files");
  const handle = await page.$("#" + input);
  await handle.uploadFile(file);
  await page.waitForFunction(`maker.state.files > ${before}`, { timeout: 60000 });
}

async function setText(page, value) {
  await page.evaluate((v) => {
    const text = document.getElementById("text");
    text.value = v;
    text.dispatchEvent(new Event("input"));
  }, value);
}

// The controls as a case says, every other one at its default.
async function setOptions(page, options) {
  await page.evaluate((o) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      if (element.type === "checkbox") element.checked = value; else element.value = value;
      element.dispatchEvent(new Event("change"));
    };
    set("dither", !!o.dither);
    set("share-255", !!o["share-255"]);
    set("repeat", !!o.repeat);
    set("scale", o.scale || "auto");
    set("palette-order", o["palette-order"] || "lightness");
    const band = document.querySelector(`input[name=band][value=${o.band || "shade"}]`);
    band.checked = true;
    band.dispatchEvent(new Event("change"));
  }, options);
}

async function settled(page) {
  await page.waitForFunction("!maker.state.waiting", { timeout: 60000 });
}

async function download(page, button, downloads, name) {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), { force: true });
  await page.click("#" + button);
  const file = path.join(downloads, name);
  for (let waited = 0; waited < 30000; waited += 100) {
    const names = fs.readdirSync(downloads);
    if (names.includes(name) && !names.some((n) => /\.(crdownload|part)$/.test(n))) {
      const size = fs.statSync(file).size;
      await sleep(100);
      if (size > 0 && fs.statSync(file).size === size) return fs.readFileSync(file);
    }
    await sleep(100);
  }
  return null;
}

// The preview's player hands each frame to player.frame (its virtual time in
// ms, from the show's power-on); the frames shown at the wanted times of the
// next show it takes are kept, by the player's own rule for ?capture: the
// last frame at or before each time.
async function capturePreview(page, timesMs) {
  await page.evaluate((times) => {
    const frame = document.getElementById("preview").contentWindow;
    const player = frame.Module.player;
    if (!player.__original) player.__original = player.frame;
    // The player counts the shows it has taken; the next one's frames are wanted.
    const shots = { wanted: times.slice(), taken: [], last: null, show: player.state.shows + 1 };
    window.previewShots = shots;
    player.frame = function (ptr, width, height, number, timeMs, wallMs) {
      if (player.state.shows === shots.show) {
        while (shots.wanted.length > 0 && shots.wanted[0] < timeMs && shots.last) {
          shots.taken.push({ time: shots.wanted.shift(), ...shots.last });
        }
        if (shots.wanted.length > 0 && timeMs <= shots.wanted[0] && timeMs > shots.wanted[0] - 100) {
          shots.last = { width, height, rgba: frame.Module.HEAPU8.slice(ptr, ptr + width * height * 4) };
        }
      }
      return player.__original.apply(this, arguments);
    };
    maker.restart();
  }, timesMs);
  try {
    await page.waitForFunction("window.previewShots.wanted.length === 0", { timeout: 60000, polling: 200 });
  } catch (e) {
    console.log(await page.evaluate(() => JSON.stringify({ ...window.previewShots, last: !!window.previewShots.last,
      player: document.getElementById("preview").contentWindow.Module.player.state.phase })));
    throw e;
  }
}

// "" when a frame equals the PNG's pixels, else what differs. The frame is
// {width, height, rgba} or a capture of the page player ({png: data URL}).
async function compareWithPng(page, expression, pngFile) {
  return page.evaluate(async (shotExpression, pngBase64) => {
    const pixels = async (blob) => {
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const g = canvas.getContext("2d");
      g.drawImage(bitmap, 0, 0);
      return { width: bitmap.width, height: bitmap.height, rgba: g.getImageData(0, 0, bitmap.width, bitmap.height).data };
    };
    const fromBase64 = (text) => Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0));
    let shot = eval(shotExpression);
    if (!shot) return "no frame";
    if (shot.png) shot = await pixels(new Blob([fromBase64(shot.png.split(",")[1])], { type: "image/png" }));
    const native = await pixels(new Blob([fromBase64(pngBase64)], { type: "image/png" }));
    if (shot.width !== native.width || shot.height !== native.height) {
      return `size ${shot.width} x ${shot.height}, native ${native.width} x ${native.height}`;
    }
    let differ = 0, first = -1;
    for (let i = 0; i < native.rgba.length; i += 4) {
      if (shot.rgba[i] !== native.rgba[i] || shot.rgba[i + 1] !== native.rgba[i + 1] || shot.rgba[i + 2] !== native.rgba[i + 2]) {
        if (first < 0) first = i / 4;
        ++differ;
      }
    }
    return differ === 0 ? "" : `${differ} pixels differ, the first at (${first % shot.width}, ${Math.floor(first / shot.width)})`;
  }, expression, fs.readFileSync(pngFile).toString("base64"));
}

const PREVIEW_TIMES = [1.5, 4];          // seconds: the fade-in, at real speed in the preview
const PAGE_TIMES = [4, 14];              // seconds: the fade-in and the ticker, at fast speed

function nativeScreenshots(show, times, dir, prefix) {
  const files = times.map((t, i) => path.join(dir, `${prefix}-${i}.png`));
  const args = ["--display=headless", `--keys=${Math.max(...times) + 1}:Space`];
  times.forEach((t, i) => args.push(`--screenshot=${t}:${files[i]}`));
  run(show, args, dir);
  return files;
}

async function checkCase(kind, page, c, n, work, downloads, hasDos) {
  const what = `${kind}: ${describe(c)}`;
  await pickFile(page, "picture-file", path.join(work, c.picture));
  check(await page.evaluate("document.getElementById('picture-problem').hidden"), `${what}: the picture is taken`);
  await pickFile(page, "font-file", path.join(work, c.font || "boxes.txt"));
  if (!c.font) await page.click("#stored-font");
  await pickFile(page, "colours-file", path.join(work, c.colours || "backwards.txt"));
  if (!c.colours) await page.click("#stored-colours");
  await setOptions(page, c.options);
  await setText(page, TEXTS[c.text]);
  await settled(page);
  check(await page.evaluate("maker.state.ready"), `${what}: the show is made (${await page.evaluate("maker.state.problem")})`);

  // velmora-pack's files from the same inputs.
  const expected = path.join(work, `expected-${n}`);
  fs.mkdirSync(expected, { recursive: true });
  run(pack, [...packArgs(c, work), "-o", path.join(expected, "velmora-show"), "--html", path.join(expected, "page.html")]);
  const files = [["get-linux", "velmora-show", path.join(expected, "velmora-show")],
                 ["get-page", "velmora-show.html", path.join(expected, "page.html")]];
  if (hasDos) {
    run(pack, [...packArgs(c, work), "--dos", "-o", path.join(expected, "VELMORA.EXE")]);
    files.push(["get-dos", "VELMORA.EXE", path.join(expected, "VELMORA.EXE")]);
  }
  const got = path.join(work, `got-${kind}-${n}`);
  fs.mkdirSync(got, { recursive: true });
  for (const [button, name, wanted] of files) {
    const bytes = await download(page, button, downloads, name);
    if (!check(bytes !== null, `${what}: ${name} is downloaded`)) continue;
    fs.writeFileSync(path.join(got, name), bytes);
    check(Buffer.compare(bytes, fs.readFileSync(wanted)) === 0, `${what}: ${name} equals velmora-pack's file, byte for byte`);
  }

  // The downloaded show's screenshots: the preview's frames and the downloaded page's equal them.
  const show = path.join(got, "velmora-show");
  if (!fs.existsSync(show)) return;
  fs.chmodSync(show, 0o755);
  const previewPngs = nativeScreenshots(show, PREVIEW_TIMES, got, "preview");
  await capturePreview(page, PREVIEW_TIMES.map((t) => t * 1000));
  for (let i = 0; i < PREVIEW_TIMES.length; ++i) {
    const result = await compareWithPng(page, `window.previewShots.taken[${i}]`, previewPngs[i]);
    check(result === "", `${what}: the preview's frame at ${PREVIEW_TIMES[i]} s equals the show's --screenshot` +
          (result ? ` (${result})` : ""));
  }
  const pagePngs = nativeScreenshots(show, PAGE_TIMES, got, "page");
  const tab = await page.browser().newPage();
  await tab.goto("file://" + path.join(got, "velmora-show.html") + "?speed=fast&capture=" + PAGE_TIMES.join(","));
  await tab.waitForFunction(`Module.player.state.captures.length === ${PAGE_TIMES.length}`, { timeout: 60000 });
  for (let i = 0; i < PAGE_TIMES.length; ++i) {
    const result = await compareWithPng(tab, `Module.player.state.captures[${i}]`, pagePngs[i]);
    check(result === "", `${what}: the downloaded page's frame at ${PAGE_TIMES[i]} s equals the show's --screenshot` +
          (result ? ` (${result})` : ""));
  }
  await tab.close();
}

// ---- bad inputs ----

async function lines(page, list) {
  return page.evaluate((id) => [...document.querySelectorAll(`#${id} li.problem`)].map((li) => li.textContent), list);
}

async function previewRunning(page) {
  return page.evaluate("document.getElementById('preview').contentWindow.Module.player.state.phase === 'running'");
}

async function checkBadInputs(kind, page, work) {
  const typed = "Still here: nothing typed is lost.";
  await setText(page, typed);
  await settled(page);
  const good = ["--picture", "picture.gif", "--message", "greeting.msg", "-o", path.join(work, "unused")];
  const withArg = (option, value) => {
    const args = good.slice();
    const at = args.indexOf(option);
    if (at >= 0) args[at + 1] = value; else args.unshift(option, value);
    return args;
  };
  const pictureName = await page.evaluate("document.getElementById('picture-name').textContent");

  // Files that cannot be used: velmora-pack's words, and what was there stays.
  const files = [
    ["a file that is not a picture", "picture-file", "notes.png", "--picture", "picture-problem", "The picture before it stays."],
    ["a picture over the size limit", "picture-file", "huge.png", "--picture", "picture-problem", "The picture before it stays."],
    ["a damaged typeface", "font-file", "short.txt", "--font", "font-lines", "The typeface before it stays."],
    ["a damaged colour table", "colours-file", "hot.txt", "--colours", "colours-lines", "The colours before it stays."],
    ["a text saved as UTF-16", "text-file", "wide.txt", "--message", "text-lines", "The text typed stays."],
  ];
  for (const [what, input, file, option, shown, stays] of files) {
    const before = await page.evaluate("maker.state.previews");
    await pickFile(page, input, path.join(work, file));
    const words = packRefusal(withArg(option, file), work).concat([stays]);
    const got = shown === "picture-problem"
      ? (await page.evaluate(`document.getElementById('${shown}').textContent`)).split("\n")
      : await lines(page, shown);
    check(JSON.stringify(got) === JSON.stringify(words),
          `${kind}: ${what} gets velmora-pack's words: ${JSON.stringify(got)} (velmora-pack: ${JSON.stringify(words)})`);
    check(await page.evaluate("document.getElementById('text').value") === typed, `${kind}: ${what}: the text typed stays`);
    check(await page.evaluate("document.getElementById('picture-name').textContent") === pictureName &&
          await page.evaluate("maker.state.ready") && await page.evaluate("maker.state.previews") === before &&
          await previewRunning(page), `${kind}: ${what}: the show it had goes on, ready to download`);
  }

  // Texts with faults: velmora-pack's words, the faults and the part over the room marked where they stand.
  const texts = [
    ["characters outside code page 437", "Price: 5 \u20AC,\tnow", ["\u20AC", "\t"], "", "13 of 764 bytes in code page 437, 751 left"],
    ["a message too long", "x".repeat(700) + "\n" + "y".repeat(100), [], "y".repeat(38), "802 of 764 bytes in code page 437, 38 over"],
  ];
  for (const [what, text, faults, over, count] of texts) {
    fs.writeFileSync(path.join(work, "message"), text);
    await setText(page, text);
    await settled(page);
    const words = packRefusal(withArg("--message", "message"), work);
    check(JSON.stringify(await lines(page, "text-lines")) === JSON.stringify(words),
          `${kind}: ${what}: velmora-pack's words beside the text (${JSON.stringify(words)})`);
    const marked = await page.evaluate(() => ({
      faults: [...document.querySelectorAll("#text-marks mark.fault")].map((m) => m.textContent),
      over: [...document.querySelectorAll("#text-marks mark.over")].map((m) => m.textContent).join(""),
      count: document.getElementById("text-count").textContent,
    }));
    check(JSON.stringify(marked.faults) === JSON.stringify(faults) && marked.over === over,
          `${kind}: ${what}: marked where they stand (${JSON.stringify(marked)})`);
    check(marked.count === count, `${kind}: ${what}: the count says "${count}" ("${marked.count}")`);
    check(!(await page.evaluate("maker.state.ready")) && await page.evaluate("document.getElementById('get-linux').disabled") &&
          await previewRunning(page), `${kind}: ${what}: no download, and the last good show plays on`);
  }

  // And the page goes on working: a picture dropped on it makes the next show.
  const before = await page.evaluate("maker.state.previews");
  await setText(page, typed);
  await settled(page);
  const picked = await page.evaluate("maker.state.files");
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "dropped.png", { type: "image/png" }));
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
  }, fs.readFileSync(path.join(work, "sprite.png")).toString("base64"));
  await page.waitForFunction(`maker.state.files > ${picked}`, { timeout: 60000 });
  check(await page.evaluate("document.getElementById('picture-name').textContent") === "dropped.png (16 × 16)" &&
        await page.evaluate("maker.state.ready") && await page.evaluate("maker.state.previews") > before + 1 &&
        await page.evaluate("document.getElementById('text-lines').querySelectorAll('li.problem').length") === 0,
        `${kind}: after the faults a dropped picture makes the show again`);
}

let TEXTS = {};

async function main() {
  if (!fs.existsSync(makerPage)) {
    console.log(`skipped: no maker page in ${build}; \`make web\` builds it (make test does)`);
    return 77;
  }
  if (process.env.VELMORA_PACK_QUANTISES === "0") {
    console.log("skipped: velmora-pack was built without libimagequant, and the maker page converts pictures");
    return 77;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-"));
  try {
    TEXTS = makeInputs(work);
    for (const [name, text] of Object.entries(TEXTS)) fs.writeFileSync(path.join(work, name + ".msg"), text);
    // The DOS program, where `make dos` put it (beside velmora-pack, which packs it with --dos).
    const slot = fs.readFileSync(makerPage, "utf8").match(/id="velmora-dos-code">([^<]*)</);
    const hasDos = !!(slot && slot[1].trim() !== "");
    if (!hasDos) console.log("note: this maker page carries no DOS program: its DOS download is not checked");
    for (const kind of ["chromium", "firefox"]) {
      const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-downloads-"));
      const { browser, profile } = await launch(kind, downloads);
      try {
        const page = await openMaker(browser, kind, downloads);
        for (let n = 0; n < CASES.length; ++n) await checkCase(kind, page, CASES[n], n, work, downloads, hasDos);
        await checkBadInputs(kind, page, work);
      } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
        fs.rmSync(downloads, { recursive: true, force: true });
      }
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    console.log(`${failures.length} check(s) failed`);
    return 1;
  }
  return 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log("FAILED  " + (e.stack || e));
  process.exit(1);
});
