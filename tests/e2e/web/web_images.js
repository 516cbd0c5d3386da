// The page on KAV.EXE inside disk images, in Debian's Chromium: images that
// the real tools of the host tests make (tests/e2e/images, through
// make_images.py) are picked from disk as a user picks them. What the page
// lists, shows, says and downloads is compared with what the host programs
// give for the same image: the download must be, byte for byte, the image
// `zedezuv --image` leaves. Damaged images show the host's reason at the
// picker and offer nothing; and the page reads a small part of each image.
//
// usage: node web_images.js PAGE_FOLDER ZEDEZUV KAVSHOW [--screens FOLDER]
// Prints "N passed, N failed"; ends with 77 when Chromium, playwright-core
// or a tool the images need is not installed.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");
const { launch, openPage, settled, text, overflowing, customize, runCases, finish, runMain } = require("./page_driver");

const [pageFolder, zedezuv, kavshow] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const screensAt = process.argv.indexOf("--screens");
const screens = screensAt > 0 ? path.resolve(process.argv[screensAt + 1]) : null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kavwebimages"));
const MiB = 1 << 20;

const GOOD = ["fat12-512", "pc98-2hd", "pc98.hdi", "mbr"];
const TWO = "mbr-two";
const DEEP = "deep-short-names";  // its KAV.EXE six folders deep, no blank in its path
const SHIFT_JIS = "shift-jis-folder";  // its KAV.EXE in a folder named テスト in Shift JIS
const DAMAGED = ["hdi-sector-size", "truncated-mbr", "ebr-loop", "chain-short"];

function makeImages() {
  const folder = path.join(work, "made");
  fs.mkdirSync(folder);
  const made = spawnSync("python3", [path.join(__dirname, "make_images.py"), folder, ...GOOD, TWO, DEEP, SHIFT_JIS, ...DAMAGED]);
  if (made.status === 77) {
    console.log(`web images: skipped, ${made.stderr.toString().trim()}`);
    process.exit(77);
  }
  if (made.status !== 0) throw new Error(`make_images.py: ${made.stderr.toString()}`);
  return JSON.parse(made.stdout.toString());
}

// The path as DOS and the listing write it: "\UTIL\KAV.EXE".
const dosPath = (p) => p.replace(/\//g, "\\");

// What a host program says and does in a copy of the image under its own
// name; the host ends its lines in LF, the page shows them in CR LF.
// A last word given as bytes goes to the program as they are, through
// Python, since Node gives a program only UTF-8 words.
function host(program, words, image, bytes, lastBytes) {
  const folder = fs.mkdtempSync(path.join(work, "host"));
  const name = path.basename(image.path);
  fs.writeFileSync(path.join(folder, name), bytes || fs.readFileSync(image.path));
  const done = lastBytes
    ? spawnSync("python3", ["-c", "import os, sys; os.execv(sys.argv[1], sys.argv[1:-1] + [bytes.fromhex(sys.argv[-1])])",
                            program, ...words, "--image", name, Buffer.from(lastBytes).toString("hex")], { cwd: folder })
    : spawnSync(program, [...words, "--image", name], { cwd: folder });
  const crlf = (b) => b.toString("utf8").replace(/\n/g, "\r\n");
  return { text: crlf(done.stdout), error: done.stderr.toString("utf8"), bytes: fs.readFileSync(path.join(folder, name)) };
}

async function pickImage(page, image) {
  await page.setInputFiles("#file", image.path);
  await settled(page, path.basename(image.path));
}

// What kavshow --image lists, each line without the image's name before it.
function hostListing(image) {
  const prefix = path.basename(image.path) + ", ";
  return host(kavshow, [], image).text.split("\r\n").filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));
}

const listed = (page) => page.$$eval("#targets label", (labels) => labels.map((l) => l.textContent.trim()));
const bytesRead = (page) => page.evaluate(() => Number(document.documentElement.dataset.bytesRead));

// Customizes the picked target with -tj and checks the line, the download,
// the reports before and after and the bytes read against the host's.
async function expectCustomized(page, faults, image, target) {
  const where = ["--partition", String(target.volume), dosPath(target.command_path)];
  const before = host(kavshow, where, image);
  if ((await text(page, "#before")) !== before.text) faults.push(`the report before is not kavshow's: ${JSON.stringify(await text(page, "#before"))}`);
  await page.check('input[name=set][value="j"]');
  const expected = host(zedezuv, ["-tj", ...where], image);
  const downloaded = await customize(page, true, path.join(work, "downloaded"));
  if ((await text(page, "#line")) !== expected.text) faults.push(`said ${JSON.stringify(await text(page, "#line"))}, not ${JSON.stringify(expected.text)}`);
  if (!expected.text.endsWith("Complete!!\r\n")) faults.push(`the host did not customize it: ${expected.text}${expected.error}`);
  if (downloaded.name !== path.basename(image.path)) faults.push(`downloads as ${downloaded.name}`);
  if (!downloaded.bytes.equals(expected.bytes)) faults.push("the downloaded image is not the one zedezuv --image leaves");
  const after = host(kavshow, where, image, expected.bytes).text;
  if ((await text(page, "#after")) !== after) faults.push("the report after is not kavshow's of the customized image");
  const meaning = await text(page, "#meaning");
  for (const part of ["replaces", "DOS date"]) if (!meaning.includes(part)) faults.push(`the sentence ${JSON.stringify(meaning)} does not say "${part}"`);
  const read = await bytesRead(page);
  if (!(read > 0 && read < MiB)) faults.push(`the page read ${read} bytes of the image`);
}

// Each image of one KAV.EXE: listed, picked at once, customized as the host does.
async function oneTarget(page, images) {
  const faults = [];
  for (const name of GOOD) {
    const image = images[name];
    const before = faults.length;
    await pickImage(page, image);
    const [target] = image.targets;
    const shown = await listed(page);
    const expected = hostListing(image);
    if (expected.length !== 1 || !expected[0].startsWith(`volume ${target.volume}, ${dosPath(target.path)}: `)) {
      faults.push(`kavshow lists ${JSON.stringify(expected)}`);
    }
    if (JSON.stringify(shown) !== JSON.stringify(expected)) faults.push(`lists ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
    if (await page.isDisabled("#customize")) faults.push("the one KAV.EXE is not picked: Customize is disabled");
    else await expectCustomized(page, faults, image, target);
    for (let i = before; i < faults.length; i++) faults[i] = `${name}: ${faults[i]}`;
  }
  return faults;
}

// An image of two: both listed, none picked until the user picks one; each
// customized as the host does it, the one whose long name holds a blank by
// its 8.3 path, the path a command line can carry.
async function twoTargets(page, images) {
  const faults = [];
  const image = images[TWO];
  await pickImage(page, image);
  const shown = await listed(page);
  const expected = hostListing(image);
  const paths = image.targets.map((t) => `volume ${t.volume}, ${dosPath(t.path)}: `);
  if (expected.length !== 2 || !expected.every((l, i) => l.startsWith(paths[i]))) faults.push(`kavshow lists ${JSON.stringify(expected)}`);
  if (JSON.stringify(shown) !== JSON.stringify(expected)) faults.push(`lists ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
  if (!(await page.isDisabled("#customize"))) faults.push("Customize is enabled before a pick");
  if (screens) await page.screenshot({ path: path.join(screens, "web-image-desktop.png"), fullPage: true });
  for (const [i, target] of image.targets.entries()) {
    await pickImage(page, image);
    await page.check(`input[name=target][value="${i}"]`);
    await settled(page, dosPath(target.command_path));
    const before = faults.length;
    await expectCustomized(page, faults, image, target);
    for (let f = before; f < faults.length; f++) faults[f] = `${dosPath(target.path)}: ${faults[f]}`;
  }
  if (!image.targets.some((t) => t.command_path !== t.path)) faults.push("no target is named by its 8.3 path");
  return faults;
}

// A damaged image: the host's reason at the picker, and nothing to customize.
async function damaged(page, images) {
  const faults = [];
  for (const name of DAMAGED) {
    const image = images[name];
    await pickImage(page, image);
    const reason = host(kavshow, [], image).error.trim().split("\n")[0];
    const noted = await text(page, "#notes");
    if (!reason) faults.push(`${name}: the host gives no reason`);
    else if (!(await page.isVisible("#notes")) || !noted.includes(reason)) faults.push(`${name}: the picker notes ${JSON.stringify(noted)}, not ${JSON.stringify(reason)}`);
    if ((await page.getAttribute("#drop", "data-state")) !== "wrong") faults.push(`${name}: the picker's state is not "wrong"`);
    if (!(await page.isDisabled("#customize"))) faults.push(`${name}: Customize is enabled`);
    if ((await listed(page)).length) faults.push(`${name}: offers a KAV.EXE`);
  }
  return faults;
}

// In Japanese: the list and the sentences in Japanese, in the terms a
// PC-98 user knows; the program's line and reports as the host gives them.
async function inJapanese(page, images) {
  const faults = [];
  const image = images["pc98.hdi"];
  const [target] = image.targets;
  await page.click("button[data-language=ja]");
  await pickImage(page, image);
  const shown = await listed(page);
  const expected = `ボリューム ${target.volume}、${dosPath(target.path)}：`;
  if (shown.length !== 1 || !shown[0].startsWith(expected) || !/80 桁、25 行$/.test(shown[0])) {
    faults.push(`lists ${JSON.stringify(shown)}`);
  }
  if (!/書き換えます/.test(await text(page, "#chosen"))) faults.push(`the picker says ${JSON.stringify(await text(page, "#chosen"))}`);
  await page.check('input[name=set][value="j"]');
  const hostSays = host(zedezuv, ["-tj", "--partition", String(target.volume), dosPath(target.path)], image);
  const downloaded = await customize(page, true, path.join(work, "downloaded"));
  if ((await text(page, "#line")) !== hostSays.text) faults.push(`said ${JSON.stringify(await text(page, "#line"))}`);
  if (!downloaded.bytes.equals(hostSays.bytes)) faults.push("the downloaded image is not the one zedezuv --image leaves");
  const meaning = await text(page, "#meaning");
  if (!/置き換わる/.test(meaning) || !/DOS の日付/.test(meaning)) faults.push(`the sentence is ${JSON.stringify(meaning)}`);
  await page.click("button[data-language=en]");
  if (!/replaces/.test(await text(page, "#meaning"))) faults.push("switched back, the sentence is not in English");
  if (!(await listed(page))[0].startsWith(`volume ${target.volume}, `)) faults.push("switched back, the list is not in English");
  return faults;
}

// On a phone, in each language: the list of an image whose path is long
// fits the screen, and every choice in it is a finger's height.
async function onAPhone(browser, images) {
  const faults = [];
  const width = 390;
  for (const locale of ["en-US", "ja-JP"]) {
    const page = await openPage(browser, pageFolder, { locale, viewport: { width, height: 844 }, deviceScaleFactor: 3,
                                                       isMobile: true, hasTouch: true });
    for (const name of [TWO, DEEP]) {
      await pickImage(page, images[name]);
      const short = await page.$$eval("#targets label", (labels) => labels.map((l) => l.getBoundingClientRect().height).filter((h) => h < 44));
      if (short.length) faults.push(`${locale}, ${name}: a choice is ${short[0]} px tall`);
      for (const f of (await overflowing(page, width)).slice(0, 4)) faults.push(`${locale}, ${name}: ${f}`);
      if (screens && name === TWO) {
        await page.screenshot({ path: path.join(screens, `web-image-${locale === "en-US" ? "" : "ja-"}phone.png`), fullPage: true, scale: "css" });
      }
    }
    await page.context().close();
  }
  return faults;
}

// A folder named in Shift JIS: the path goes to the program as its bytes,
// shown as kavshow shows them, and the file is customized as the host does
// it given the same bytes.
async function shiftJisFolder(page, images) {
  const faults = [];
  const image = images[SHIFT_JIS];
  const [target] = image.targets;
  await pickImage(page, image);
  const expected = hostListing(image);
  if (JSON.stringify(await listed(page)) !== JSON.stringify(expected)) faults.push(`lists ${JSON.stringify(await listed(page))}, not ${JSON.stringify(expected)}`);
  const shownPath = expected[0].split(", ")[1].replace(/: .*$/, "");
  const words = (await page.isVisible("#command")) ? await page.$$eval("#words .word", (boxes) => boxes.map((b) => b.textContent)) : [];
  if (words[words.length - 1] !== shownPath) faults.push(`the command names ${JSON.stringify(words)}, not ${shownPath}`);
  await page.check('input[name=set][value="j"]');
  const where = ["-tj", "--partition", String(target.volume)];
  const hostSays = host(zedezuv, where, image, null, target.path_bytes);
  if (!hostSays.text.endsWith("Complete!!\r\n")) faults.push(`the host did not customize it: ${hostSays.text}${hostSays.error}`);
  if (await page.isDisabled("#customize")) return [...faults, `not offered: ${await text(page, "#chosen")}`];
  const downloaded = await customize(page, true, path.join(work, "downloaded"));
  if ((await text(page, "#line")) !== hostSays.text) faults.push(`said ${JSON.stringify(await text(page, "#line"))}, not ${JSON.stringify(hostSays.text)}`);
  if (!downloaded || !downloaded.bytes.equals(hostSays.bytes)) faults.push("the downloaded image is not the one zedezuv --image leaves");
  return faults;
}

async function main() {
  const images = makeImages();
  const browser = await launch("web images");
  const page = await openPage(browser, pageFolder);
  const { passed, failed } = await runCases([
    ["an image of one KAV.EXE, customized as zedezuv --image does it", () => oneTarget(page, images)],
    ["an image of two lists both, and each picked is customized", () => twoTargets(page, images)],
    ["a damaged image shows its reason and offers nothing", () => damaged(page, images)],
    ["a folder named in Shift JIS is named by its bytes", () => shiftJisFolder(page, images)],
    ["in Japanese, and back", () => inJapanese(page, images)],
    ["on a phone, in English and in Japanese", () => onAPhone(browser, images)],
  ]);
  await finish(browser, work, { passed, failed });
}

runMain(main);
