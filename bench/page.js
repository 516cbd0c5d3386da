// The page on a disk image, in Debian's Chromium: how long after the pick
// the list of KAV.EXE files shows, how many bytes of the image the page
// reads, and how much the browser's memory grows over the pick, the
// customization and the download.
//
// usage: node bench/page.js PAGE_FOLDER IMAGE ROUNDS [KEEP_DOWNLOAD_AS]
// Prints one line of JSON: { listMs: [...], bytesRead, afterCustomize,
// memoryGrowth, downloaded }.
//
// The time is the page's own: from the picker's change event to the list
// in the document (performance.now, in the page). The bytes are those the
// page's worker read from the picked file. The memory is the resident size
// of every Chromium process this one started, summed, sampled every 10 ms,
// its peak over the whole pick, customization and download less what it
// was before the pick.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { launch, openPage } = require("../tests/e2e/web/page_driver");

const [pageFolder, image, rounds] = [path.resolve(process.argv[2]), path.resolve(process.argv[3]),
                                     Number(process.argv[4] || 5)];

// The processes started by this one, and theirs.
function descendants(root) {
  const children = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = Number(fs.readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch (error) { /* gone meanwhile */ }
  }
  const found = [];
  const walk = (pid) => (children.get(pid) || []).forEach((child) => { found.push(child); walk(child); });
  walk(root);
  return found;
}

function residentBytes() {
  let sum = 0;
  for (const pid of descendants(process.pid)) {
    try {
      const line = fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
      if (line) sum += Number(line[1]) * 1024;
    } catch (error) { /* gone meanwhile */ }
  }
  return sum;
}

// Picks the image and gives the milliseconds until its list is shown.
async function timedPick(page) {
  await page.evaluate(() => {
    window.benchShown = new Promise((resolve) => {
      const file = document.getElementById("file");
      file.addEventListener("change", () => {
        const start = performance.now();
        const seen = new MutationObserver(() => {
          if (document.querySelector("#targets input")) { seen.disconnect(); resolve(performance.now() - start); }
        });
        seen.observe(document.getElementById("targets"), { childList: true, subtree: true });
      }, { once: true });
    });
  });
  await page.setInputFiles("#file", image);
  return page.evaluate(() => window.benchShown);
}

async function main() {
  const browser = await launch("bench page");
  const page = await openPage(browser, pageFolder);
  const listMs = [];
  for (let round = 0; round < rounds; round++) {
    await page.setInputFiles("#file", []);
    listMs.push(await timedPick(page));
  }
  // The memory, over one more pick, its customization and its download.
  await page.setInputFiles("#file", []);
  await page.waitForTimeout(500);
  const baseline = residentBytes();
  let peak = baseline;
  const sampler = setInterval(() => { peak = Math.max(peak, residentBytes()); }, 10);
  await timedPick(page);
  if (!(await page.isChecked('input[name=target][value="0"]'))) await page.check('input[name=target][value="0"]');
  await page.waitForFunction(() => !document.getElementById("customize").disabled, null, { timeout: 10000 });
  const bytesRead = await page.evaluate(() => Number(document.documentElement.dataset.bytesRead));
  await page.check('input[name=set][value="j"]');
  const saved = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kavbenchpage")), path.basename(image));
  const downloading = page.waitForEvent("download", { timeout: 60000 });
  await page.click("#customize");
  await (await downloading).saveAs(saved);
  clearInterval(sampler);
  const downloaded = fs.statSync(saved).size;
  const afterCustomize = await page.evaluate(() => Number(document.documentElement.dataset.bytesRead));
  await browser.close();
  if (process.argv[5]) fs.renameSync(saved, path.resolve(process.argv[5]));
  fs.rmSync(path.dirname(saved), { recursive: true, force: true });
  console.log(JSON.stringify({ listMs, bytesRead, afterCustomize, memoryGrowth: peak - baseline,
                               downloaded }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
