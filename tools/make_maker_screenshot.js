// make_maker_screenshot.js -- docs/maker.png: the maker page with a photograph and a message, its show playing
// usage: node tools/make_maker_screenshot.js BUILD_DIR PICTURE OUT.png   (puppeteer-core on NODE_PATH)
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [build, picture, out] = process.argv.slice(2).map((p) => path.resolve(p));

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-maker-shot-"));
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, userDataDir: profile,
                                           args: os.userInfo().uid === 0 ? ["--no-sandbox"] : [] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1360, height: 860 });
    await page.goto("file://" + path.join(build, "velmora-maker.html"));
    await page.waitForFunction("maker.state.phase === 'ready'", { timeout: 60000 });
    const input = await page.$("#picture-file");
    await input.uploadFile(picture);
    await page.waitForFunction("maker.state.files > 0", { timeout: 60000 });
    await page.evaluate(() => {
      const text = document.getElementById("text");
      text.value = "Happy birthday, Anna! \u263A Thirty years in the harbour, and still the best view in town.\n" +
                   "\u2550\u2550\u2550 \u2665 \u2550\u2550\u2550\nSee you on Sunday.\n";
      text.dispatchEvent(new Event("input"));
    });
    await page.waitForFunction("!maker.state.waiting", { timeout: 60000 });
    await new Promise((done) => setTimeout(done, 14000));   // the fade-in, and the text come into the band
    await page.screenshot({ path: out });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
