// The web page in a real browser: Debian's Chromium, headless, driven by
// playwright-core (no browser download), with the network switched off. For
// each case of the table the page is given a made-up target, its controls
// are set, and what it says and downloads must equal what the host program
// says and writes for the same command words.
//
// usage: node web_page.js PAGE_FOLDER ZEDEZUV MAKE_SAMPLE_TARGET [--screenshot PNG]
// Prints "N passed, N failed"; ends with 77 when Chromium or playwright-core
// is not installed.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const [pageFolder, zedezuv, makeSample] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const screenshotAt = process.argv.indexOf("--screenshot");
const screenshot = screenshotAt > 0 ? path.resolve(process.argv[screenshotAt + 1]) : null;

function chromium() {
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// name, file name, how the target is made, the page's controls, the words they make
const CASES = [
  { name: "JIS83 and 80 columns", set: "j", columns: "80", words: ["-tj", "-c80"] },
  { name: "every option", set: "o", columns: "132", rows: "43", separator: "/", lowercase: true,
    unpacked: true, words: ["-to", "-c132", "-r43", "-p/", "-l", "-u"] },
  { name: "no change asked", words: [] },
  { name: "hexadecimal columns", set: "i", columns: "$50", words: ["-ti", "-c$50"] },
  { name: "backslash paths", separator: "\\", words: ["-p\\"] },
  { name: "columns the command line refuses", columns: "2", words: ["-c2"] },
  { name: "rows beyond a byte", rows: "256", words: ["-r256"] },
  { name: "one byte short", size: 12271, set: "j", words: ["-tj"] },
  { name: "one byte long", size: 12273, set: "j", words: ["-tj"] },
  { name: "version 1.31", version: "1.31", set: "a", words: ["-ta"] },
  { name: "a file name with a blank", fileName: "my kav.exe", set: "n", words: ["-tn"] },
];

function madeTarget(work, c) {
  const file = path.join(work, "sample.exe");
  execFileSync(makeSample, [file]);
  let bytes = fs.readFileSync(file);
  if (c.version) bytes.write(c.version, 477, "latin1");
  if (c.size) bytes = Buffer.concat([bytes, Buffer.alloc(Math.max(0, c.size - bytes.length))]).subarray(0, c.size);
  return bytes;
}

// What the host program says and writes for the words, on a copy named as the page names it.
function hostResult(work, c, bytes) {
  const fileName = c.fileName || "KAV.EXE";
  const word = /^[\x21-\x7e]{1,79}$/.test(fileName) && fileName[0] !== "-" ? fileName : "KAV.EXE";
  const folder = fs.mkdtempSync(path.join(work, "host"));
  fs.writeFileSync(path.join(folder, word), bytes);
  const text = execFileSync(zedezuv, [...c.words, word], { cwd: folder });
  return { text: text.toString("latin1"), bytes: fs.readFileSync(path.join(folder, word)) };
}

async function setControls(page, c) {
  await page.check(`input[name=set][value="${c.set || ""}"]`);
  await page.fill("#columns", c.columns || "");
  await page.fill("#rows", c.rows || "");
  await page.check(`input[name=separator][value="${(c.separator || "").replace("\\", "\\\\")}"]`);
  await page.setChecked("#lowercase", !!c.lowercase);
  await page.setChecked("#unpacked", !!c.unpacked);
}

async function main() {
  const executable = chromium();
  let playwright = null;
  try {
    playwright = require("playwright-core");
  } catch (error) {
    playwright = null;
  }
  if (!executable || !playwright) {
    console.log(`web page: skipped, not installed: ${!executable ? "chromium" : "playwright-core (npm ci in tests/e2e)"}`);
    process.exit(77);
  }
  const { chromium: browserType } = playwright;
  const browser = await browserType.launch({ executablePath: executable, headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"] });
  const context = await browser.newContext({ acceptDownloads: true, offline: true });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.goto("file://" + path.join(pageFolder, "index.html"));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kavweb"));
  let passed = 0;
  let failed = 0;
  for (const c of CASES) {
    const faults = [];
    const bytes = madeTarget(work, c);
    const fileName = c.fileName || "KAV.EXE";
    const expected = hostResult(work, c, bytes);
    await page.setInputFiles("#file", { name: fileName, mimeType: "application/octet-stream", buffer: bytes });
    await page.waitForFunction(() => !document.getElementById("customize").disabled);
    await setControls(page, c);
    const complete = expected.text.endsWith("Complete!!\r\n");
    const downloading = complete ? page.waitForEvent("download") : null;
    await page.click("#customize");
    await page.waitForFunction(() => document.getElementById("line").textContent !== "");
    const line = await page.textContent("#line");
    if (line !== expected.text) faults.push(`said ${JSON.stringify(line)}, not ${JSON.stringify(expected.text)}`);
    if (complete) {
      const download = await downloading;
      const saved = path.join(work, "downloaded");
      await download.saveAs(saved);
      if (download.suggestedFilename() !== fileName) faults.push(`downloads as ${download.suggestedFilename()}`);
      if (!fs.readFileSync(saved).equals(expected.bytes)) faults.push("the downloaded bytes are not the host program's");
      if (screenshot && c.set === "j") await page.screenshot({ path: screenshot, fullPage: true });
    } else if ((await page.textContent("#download")) !== "") {
      faults.push("offers a download");
    }
    console.log(`${faults.length ? "FAIL" : "ok  "} ${c.name}${faults.map((f) => "\n     " + f).join("")}`);
    faults.length ? failed++ : passed++;
  }
  const outside = requests.filter((url) => !url.startsWith("file:") && !url.startsWith("blob:") && !url.startsWith("data:"));
  if (outside.length) {
    console.log(`FAIL the page asked the network for ${outside[0]}`);
    failed++;
  } else {
    console.log("ok   the page works with the network off, from a plain folder");
    passed++;
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
