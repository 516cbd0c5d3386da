// What the page's tests share: Debian's Chromium, headless, driven by
// playwright-core (no browser download), the network switched off, the page
// opened from its plain folder; and the few steps every test takes on it.
"use strict";
const fs = require("fs");
const path = require("path");

const WAIT = { timeout: 5000 };

function chromium() {
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// The browser, or an exit with 77 when Chromium or playwright-core is missing.
async function launch(what) {
  const executable = chromium();
  let playwright = null;
  try {
    playwright = require("playwright-core");
  } catch (error) {
    playwright = null;
  }
  if (!executable || !playwright) {
    console.log(`${what}: skipped, not installed: ${!executable ? "chromium" : "playwright-core (npm ci in tests/e2e)"}`);
    process.exit(77);
  }
  return playwright.chromium.launch({ executablePath: executable, headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"] });
}

// Opens the page from its folder and waits until it is ready.
async function load(page, pageFolder) {
  await page.goto("file://" + path.join(pageFolder, "index.html"));
  await page.waitForSelector("html[data-ready=true]", WAIT);
}

// A page of its own in a context of the options, opened and ready.
async function openPage(browser, pageFolder, options = {}) {
  const context = await browser.newContext({ locale: "en-US", acceptDownloads: true, offline: true,
                                             viewport: { width: 1000, height: 800 }, ...options });
  const page = await context.newPage();
  await load(page, pageFolder);
  return page;
}

// Waits until the page has taken the file of the name.
async function settled(page, name) {
  await page.waitForFunction((n) => {
    const drop = document.getElementById("drop");
    const chosen = document.getElementById("chosen");
    return !["reading", "picking"].includes(drop.dataset.state) && chosen.textContent.includes(n);
  }, name, WAIT);
}

// What the page shows now, without waiting: null for an element it does not have.
const text = (page, selector) => page.evaluate((s) => { const e = document.querySelector(s); return e && e.textContent; }, selector);

// What reaches past the screen's edge, of a page `width` px wide.
const overflowing = (page, width) => page.evaluate((w) => {
  const over = [];
  if (document.documentElement.scrollWidth > w) over.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  for (const e of document.body.querySelectorAll("*")) {
    const r = e.getBoundingClientRect();
    if (r.width && r.right + window.scrollX > w + 0.5) over.push(`${e.id || e.tagName.toLowerCase()} reaches ${Math.round(r.right)} px`);
  }
  return over;
}, width);

// Presses Customize; gives the downloaded bytes and name, or null when none came.
async function customize(page, expectDownload, saveAs) {
  const downloading = expectDownload ? page.waitForEvent("download", WAIT) : null;
  await page.click("#customize", WAIT);
  await page.waitForFunction(() => ["done", "refused", "none"].includes(document.getElementById("result").dataset.state), null, WAIT);
  if (!downloading) return null;
  const download = await downloading;
  await download.saveAs(saveAs);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(saveAs) };
}

// Runs the named cases, each giving its faults; prints them and the tally.
async function runCases(cases) {
  let passed = 0;
  let failed = 0;
  for (const [name, run] of cases) {
    let faults;
    try {
      faults = await run();
    } catch (error) {
      faults = [`stopped: ${error.message.split("\n")[0]}`];
    }
    console.log(`${faults.length ? "FAIL" : "ok  "} ${name}${faults.slice(0, 12).map((f) => "\n     " + f).join("")}` +
      (faults.length > 12 ? `\n     … and ${faults.length - 12} more` : ""));
    faults.length ? failed++ : passed++;
  }
  return { passed, failed };
}

// Closes the browser, removes the test's folder, prints the tally and exits by it.
async function finish(browser, work, { passed, failed }) {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

// Runs a test's main, ending with 1 when it throws.
function runMain(main) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { WAIT, launch, load, openPage, settled, text, overflowing, customize, runCases, finish,
                   runMain };
