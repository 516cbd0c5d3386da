// The web page in a real browser: Debian's Chromium, headless, driven by
// playwright-core (no browser download), with the network switched off.
//
// Every download and every line is compared with what the host programs say
// and write for the same command words, each word one argument. The cases:
// a table of customizations; a table of what may be typed into a number
// field, with the verdict a reading of the command line's number rules gives
// (the host program must agree wherever it takes the word); the tail's room;
// one state at a time; files of 3 GiB and of 4 GiB and more, a file the
// browser cannot read, a dropped file; wrong files; what Chromium's
// accessibility tree holds; the language the browser prefers, the page in
// Japanese, and a switch of language that keeps every state; and the size
// of every control on a phone, with nothing wider than it, in both
// languages.
//
// usage: node web_page.js PAGE_FOLDER ZEDEZUV KAVSHOW MAKE_SAMPLE_TARGET [--screens FOLDER]
// Prints "N passed, N failed"; ends with 77 when Chromium or playwright-core
// is not installed. With --screens it writes the README's screenshots.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");
const driver = require("./page_driver");
const { WAIT, settled, text, overflowing } = driver;

const [pageFolder, zedezuv, kavshow, makeSample] = process.argv.slice(2, 6).map((p) => path.resolve(p));
const screensAt = process.argv.indexOf("--screens");
const screens = screensAt > 0 ? path.resolve(process.argv[screensAt + 1]) : null;
const SIZE = 12272;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kavweb"));

// ---- made-up targets and the host programs' answers ----

function sampleTarget() {
  const file = path.join(work, "sample.exe");
  if (!fs.existsSync(file)) execFileSync(makeSample, [file]);
  return fs.readFileSync(file);
}

function madeTarget(c) {
  let bytes = sampleTarget();
  if (c.version) bytes.write(c.version, 477, "latin1");
  if (c.size !== undefined) bytes = Buffer.concat([bytes, Buffer.alloc(Math.max(0, c.size - bytes.length))]).subarray(0, c.size);
  return bytes;
}

// The word a command line names the file by, as a person reads the rule: the
// name itself when it is 1 to 79 bytes of printable characters and does not
// begin with "-", else KAV.EXE.
function pathWordOf(name) {
  const bytes = Buffer.from(name, "utf8");
  const plain = bytes.length >= 1 && bytes.length <= 79 && name[0] !== "-" && bytes.every((b) => b > 0x20 && b !== 0x7f);
  return plain ? name : "KAV.EXE";
}

// What a host program says for the words and the file; for zedezuv also the
// file after it. The host ends its lines in LF; the page shows the program's
// text as DOS writes it, in CR LF.
function host(program, words, bytes, name) {
  const folder = fs.mkdtempSync(path.join(work, "host"));
  const word = pathWordOf(name);
  fs.writeFileSync(path.join(folder, word), bytes);
  const done = spawnSync(program, [...words, word], { cwd: folder });
  const text = done.stdout.toString("utf8").replace(/\n/g, "\r\n");
  return { text, bytes: fs.readFileSync(path.join(folder, word)), complete: text.endsWith("Complete!!\r\n") };
}

// ---- the page ----

async function choose(page, name, bytes) {
  await page.setInputFiles("#file", { name, mimeType: "application/octet-stream", buffer: bytes });
  await settled(page, name);
}

async function setControls(page, c) {
  await page.check(`input[name=set][value="${c.set || ""}"]`);
  await page.fill("#columns", c.columns || "");
  await page.fill("#rows", c.rows || "");
  await page.check(`input[name=separator][value="${(c.separator || "").replace("\\", "\\\\")}"]`);
  await page.setChecked("#lowercase", !!c.lowercase);
  await page.setChecked("#unpacked", !!c.unpacked);
}

const shownWords = (page) => page.$$eval("#words .word", (boxes) => boxes.map((b) => b.textContent));
const visible = (page, selector) => page.isVisible(selector);

// Presses Customize; gives the downloaded bytes and name, or null when none came.
function customize(page, expectDownload) {
  return driver.customize(page, expectDownload, path.join(work, "downloaded"));
}

// After a customization: the line, its meaning, the download and the report
// after must be the host's.
async function expectCustomized(page, faults, words, bytes, name, customized = /^Customized/) {
  const expected = host(zedezuv, words, bytes, name);
  const downloaded = await customize(page, true);
  const line = await text(page, "#line");
  if (line !== expected.text) faults.push(`said ${JSON.stringify(line)}, not ${JSON.stringify(expected.text)}`);
  if (downloaded.name !== name) faults.push(`downloads as ${downloaded.name}`);
  if (!downloaded.bytes.equals(expected.bytes)) faults.push("the downloaded bytes are not the host program's");
  if (!customized.test(await text(page, "#meaning"))) faults.push("no sentence says the file was customized");
  const after = host(kavshow, [], expected.bytes, name).text;
  if ((await text(page, "#after")) !== after) faults.push("the report after is not kavshow's of the new file");
}

// ---- the cases ----

// name, file name, how the target is made, the page's controls, the words they make
const CUSTOMIZATIONS = [
  { name: "JIS83 and 80 columns", set: "j", columns: "80", words: ["-tj", "-c80"] },
  { name: "every option", set: "o", columns: "132", rows: "43", separator: "/", lowercase: true,
    unpacked: true, words: ["-to", "-c132", "-r43", "-p/", "-l", "-u"] },
  { name: "no change asked", words: [] },
  { name: "hexadecimal columns", set: "i", columns: "$50", words: ["-ti", "-c$50"] },
  { name: "backslash paths", separator: "\\", words: ["-p\\"] },
  { name: "a file name with a blank", fileName: "my kav.exe", set: "n", words: ["-tn"] },
  { name: "a file name beyond ASCII", fileName: "kävü.exe", set: "a", words: ["-ta"] },
  { name: "every control at its longest, a path of 79 bytes", fileName: "K".repeat(75) + ".EXE",
    set: "o", columns: "+$0000000084", rows: "+$000000002B", separator: "\\", lowercase: true, unpacked: true,
    words: ["-to", "-c+$0000000084", "-r+$000000002B", "-p\\", "-l", "-u"] },
];

async function customizations(page) {
  const faults = [];
  for (const c of CUSTOMIZATIONS) {
    const name = c.fileName || "KAV.EXE";
    const bytes = sampleTarget();
    await choose(page, name, bytes);
    await setControls(page, c);
    const words = ["zedezuv", ...c.words, pathWordOf(name)];
    const shown = await shownWords(page);
    if (JSON.stringify(shown) !== JSON.stringify(words)) faults.push(`${c.name}: shows ${JSON.stringify(shown)} as the command`);
    const before = faults.length;
    await expectCustomized(page, faults, c.words, bytes, name);
    for (let i = before; i < faults.length; i++) faults[i] = `${c.name}: ${faults[i]}`;
    if (screens && c.set === "j") await page.screenshot({ path: path.join(screens, "web-tj.png"), fullPage: true });
  }
  return faults;
}

// What may be typed into a number field, and whether the page takes it: a
// number in decimal or after "$" in hexadecimal, with an optional sign, of
// at most 12 characters, whose value as written lies from 3 to 255.
const TAKEN = ["80", "+80", "$50", "$ff", "+$FF", "0080", "$0050", "3", "255", "000000000080", "$03"];
const REFUSED = [
  "2", "256", "0", "-3", "-80", "$", "+", "-", "+-80", "$-50", "abc", "8a", "$fg", "１２", "８０", "0x50",
  "$FFFFFFFF", "2147483648", "$100000000",
  "-$FFFFFFFD",       // the command line wraps it to 3; nobody means 3 by it
  "0000000000080",    // 13 characters: the command line takes it, the page does not
  "8 0", "80 -u", "80 -tj", "80 -c200", "80\t-u", "\u00a080", " 80", "80 ",
  "80" + " ".repeat(119) + "-c255", "25 " + "1".repeat(300), "9".repeat(2000000),
];

async function numberFields(page) {
  const faults = [];
  const bytes = sampleTarget();
  await choose(page, "KAV.EXE", bytes);
  const table = [...TAKEN.map((t) => ["columns", t, true]), ...REFUSED.map((t) => ["columns", t, false]),
    ["rows", "43", true], ["rows", "$2B", true], ["rows", "1", false], ["rows", "25 " + "1".repeat(300), false]];
  for (const [field, typed, taken] of table) {
    const label = `${field} ${JSON.stringify(typed.length > 24 ? typed.slice(0, 12) + "…(" + typed.length + ")" : typed)}`;
    await setControls(page, {});
    await page.fill("#" + field, typed);
    const word = "-" + field[0] + typed;
    // The command line, given the same text as one word, where one word can carry it.
    const plainWord = /^[\x21-\x7e]{1,1000}$/.test(typed);
    const hostSays = plainWord ? host(zedezuv, [word], bytes, "KAV.EXE") : null;
    if (taken && !(hostSays && hostSays.complete)) faults.push(`${label}: the command line refuses what the page takes`);
    const invalid = await page.getAttribute("#" + field, "aria-invalid");
    const reason = await text(page, `#${field}-error`);
    if (taken) {
      if (invalid === "true" || reason) faults.push(`${label}: marked as wrong`);
      const downloaded = await customize(page, true);
      if (!downloaded.bytes.equals(hostSays.bytes)) faults.push(`${label}: downloads other bytes than the command line writes`);
      continue;
    }
    if (invalid !== "true" || !reason) faults.push(`${label}: not marked at its field with a reason`);
    if (await visible(page, "#command")) faults.push(`${label}: still shows a command`);
    await customize(page, false);
    if ((await text(page, "#line")) !== "") faults.push(`${label}: ran the customizer`);
    if ((await text(page, "#download")) !== "") faults.push(`${label}: offers a download`);
    if (!/^Nothing was run/.test(await text(page, "#meaning"))) faults.push(`${label}: does not say that nothing ran`);
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (focused !== field) faults.push(`${label}: the field that failed is not focused`);
    if (screens && field === "columns" && typed === "8 0") await shoot(page, "web-refused");
  }
  return faults;
}

// The tail the page builds is checked in one place, and refused, never cut.
async function tailRoom(page) {
  const faults = [];
  const tail = (words) => page.evaluate((w) => {
    const t = window.KavWords.commandTail(w);
    return t.reason ? { reason: t.reason } : { length: t.bytes.length };
  }, words);
  const lows = Array(41).fill("-l");
  const cases = [
    [[...lows, "KAV"], { length: 126 }], [[...lows, "KAV."], null], [["-c80", "kä.exe"], { length: 12 }],
    [["-c8 0", "KAV.EXE"], null], [["-c80", "K\tA.EXE"], null], [["-c80", ""], null], [["-c80"], null],
    [["-l", "K".repeat(79)], { length: 82 }], [["-l", "K".repeat(80)], null],
  ];
  for (const [words, expected] of cases) {
    const got = await tail(words);
    const ok = expected ? got.length === expected.length : typeof got.reason === "string";
    if (!ok) faults.push(`${JSON.stringify(words).slice(0, 60)}: gives ${JSON.stringify(got)}`);
  }
  return faults;
}

// Any change of a control or of the file clears the result of the run before.
async function oneStateAtATime(page) {
  const faults = [];
  const bytes = sampleTarget();
  const cleared = async (after) => {
    const left = [];
    if (await text(page, "#line")) left.push("the line");
    if (await text(page, "#meaning")) left.push("the sentence");
    if (await text(page, "#download")) left.push("the download");
    if (await visible(page, "#after")) left.push("the report after");
    if (left.length) faults.push(`after ${after}, the page still shows ${left.join(", ")}`);
  };
  const changes = [
    ["choosing ASCII", () => page.check("input[name=set][value=a]")],
    ["typing 132 columns", () => page.fill("#columns", "132")],
    ["ticking a switch", () => page.check("#lowercase")],
    ["choosing a separator", () => page.check("input[name=separator][value='/']")],
    ["choosing another file", () => choose(page, "OTHER.EXE", bytes)],
  ];
  for (const [change, act] of changes) {
    await choose(page, "KAV.EXE", bytes);
    await setControls(page, { set: "j" });
    await customize(page, true);
    await act();
    await cleared(change);
  }
  await choose(page, "KAV.EXE", bytes);
  await setControls(page, { set: "a", columns: "132" });
  await expectCustomized(page, faults, ["-ta", "-c132"], bytes, "KAV.EXE");
  return faults;
}

// A file is taken by its size and its first bytes; one that cannot be
// customized, or read, replaces the earlier choice.
async function filesOfEverySize(page) {
  const faults = [];
  const good = sampleTarget();
  const huge = (name, gib, head) => {
    const file = path.join(work, name);
    const fd = fs.openSync(file, "w");
    if (head) fs.writeSync(fd, head, 0, head.length, 0);
    fs.ftruncateSync(fd, gib * 2 ** 30 + (head ? head.length : 0));
    fs.closeSync(fd);
    return file;
  };
  for (const [name, file] of [["THREE.EXE", huge("THREE.EXE", 3, null)], ["FOUR.EXE", huge("FOUR.EXE", 4, good)]]) {
    await choose(page, "KAV.EXE", good);
    await page.setInputFiles("#file", file);
    try {
      await settled(page, name);
    } catch (error) {
      faults.push(`${name}: the page did not take the file (${error.message.split("\n")[0]})`);
      continue;
    }
    await expectRefusedFile(page, faults, name, fs.statSync(file).size, "Abnormal file size");
  }
  await choose(page, "KAV.EXE", good);
  await page.evaluate(() => {
    window.realArrayBuffer = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException("the file is gone", "NotReadableError"));
  });
  await page.setInputFiles("#file", { name: "GONE.EXE", mimeType: "application/octet-stream", buffer: good });
  await page.waitForFunction(() => document.getElementById("drop").dataset.state === "unreadable", null, WAIT)
    .catch(() => faults.push("GONE.EXE: not said to be unreadable"));
  await page.evaluate(() => { Blob.prototype.arrayBuffer = window.realArrayBuffer; });
  const said = await text(page, "#chosen");
  if (!/GONE\.EXE/.test(said) || !/could not read/.test(said)) faults.push(`GONE.EXE: says ${JSON.stringify(said)}`);
  if (!(await page.isDisabled("#customize"))) faults.push("GONE.EXE: Customize is still enabled");
  if ((await page.$eval("#file", (f) => f.files.length)) !== 0) faults.push("GONE.EXE: the picker still holds a file");
  if (await visible(page, "#before")) faults.push("GONE.EXE: the earlier file's report is still shown");
  return faults;
}

// A wrong file: the program's own line as it is, a sentence beside it, and
// no Customize.
async function expectRefusedFile(page, faults, name, size, message) {
  const chosen = await text(page, "#chosen");
  const report = await text(page, "#before");
  if (!report.endsWith(`: ${message}\r\n`)) faults.push(`${name}: the program's line is ${JSON.stringify(report)}`);
  const sentences = {
    "Abnormal file size": [`${size.toLocaleString("en-US")} bytes`, "exactly 12,272 bytes", "1.32"],
    "Unknown version": ["12,272 bytes", "not 1.32"],
  }[message];
  for (const part of sentences) if (!chosen.includes(part)) faults.push(`${name}: the sentence ${JSON.stringify(chosen)} lacks "${part}"`);
  if (!(await page.isDisabled("#customize"))) faults.push(`${name}: Customize is enabled`);
  if (await visible(page, "#command")) faults.push(`${name}: shows a command to run on it`);
}

const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8ff" +
  "ff3f0005fe02fea7d6a4a10000000049454e44ae426082", "hex");

async function wrongFiles(page) {
  const faults = [];
  let seed = 1332;
  const random = Buffer.alloc(SIZE).map(() => (seed = (seed * 1103515245 + 12345) % 2 ** 31) >> 23);
  const files = [
    ["EMPTY.EXE", Buffer.alloc(0), "Abnormal file size"],
    ["SHORT.EXE", madeTarget({ size: SIZE - 1 }), "Abnormal file size"],
    ["LONG.EXE", madeTarget({ size: SIZE + 1 }), "Abnormal file size"],
    ["PICTURE.PNG", PNG, "Abnormal file size"],
    ["RANDOM.EXE", random, "Unknown version"],
    ["OLD.EXE", madeTarget({ version: "1.31" }), "Unknown version"],
  ];
  for (const [name, bytes, message] of files) {
    await choose(page, "KAV.EXE", sampleTarget());
    await choose(page, name, bytes);
    const expected = host(kavshow, [], bytes, name).text;
    if ((await text(page, "#before")) !== expected) faults.push(`${name}: shows ${JSON.stringify(await text(page, "#before"))}, not kavshow's ${JSON.stringify(expected)}`);
    await expectRefusedFile(page, faults, name, bytes.length, message);
    if (screens && name === "SHORT.EXE") await shoot(page, "web-wrong-file");
  }
  return faults;
}

// A dropped file is the chosen one, and the picker names it.
async function droppedFile(page) {
  const faults = [];
  const bytes = sampleTarget();
  await choose(page, "KAV.EXE", bytes);
  const transfer = await page.evaluateHandle((b64) => {
    const t = new DataTransfer();
    t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "DROPPED.EXE"));
    return t;
  }, bytes.toString("base64"));
  await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
  await settled(page, "DROPPED.EXE");
  const picked = await page.$eval("#file", (f) => (f.files[0] ? f.files[0].name : "no file"));
  if (picked !== "DROPPED.EXE") faults.push(`after the drop the picker holds ${picked}`);
  await setControls(page, { set: "j" });
  await expectCustomized(page, faults, ["-tj"], bytes, "DROPPED.EXE");
  return faults;
}

// What Chromium's own accessibility tree holds.
async function accessibility(page) {
  const faults = [];
  await choose(page, "KAV.EXE", sampleTarget());
  await setControls(page, { set: "j" });
  await customize(page, true);
  await setControls(page, { set: "j", rows: "2" });
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const value = (v) => (v ? String(v.value) : "");
  const ax = nodes.filter((n) => !n.ignored).map((n) => ({
    role: value(n.role), name: value(n.name), description: value(n.description),
    invalid: value((n.properties || []).find((p) => p.name === "invalid")?.value),
    live: value((n.properties || []).find((p) => p.name === "live")?.value),
  }));
  const radios = ax.filter((n) => n.role === "radio").map((n) => n.name).sort();
  const expectedRadios = ["leave as they are", "ASCII", "IBM-PC", "JIS83", "NEC", "OASYS", "leave",
    "/ paths, - switches", "\\ paths, / switches"].sort();
  if (JSON.stringify(radios) !== JSON.stringify(expectedRadios)) faults.push(`the radio buttons are named ${JSON.stringify(radios)}`);
  const ascii = ax.find((n) => n.role === "radio" && n.name === "ASCII");
  if (!ascii || ascii.description !== "any machine") faults.push("the ASCII choice is not described by its machine");
  for (const [name, reason] of [["Columns", null], ["Available rows", "From 3 to 255."]]) {
    const box = ax.find((n) => n.role === "textbox" && n.name === name);
    if (!box) { faults.push(`no text box named ${name}`); continue; }
    if (!box.description.includes("3 to 255")) faults.push(`${name}: the hint is not its description`);
    if (reason && (box.invalid !== "true" || !box.description.includes(reason))) faults.push(`${name}: its fault is not exposed`);
    if (!reason && box.invalid === "true") faults.push(`${name}: exposed as wrong`);
  }
  const figures = ax.filter((n) => n.role === "figure").map((n) => n.name);
  for (const name of ["What the file is set to"]) if (!figures.includes(name)) faults.push(`no figure named "${name}" (${JSON.stringify(figures)})`);
  const live = ax.filter((n) => n.role === "status" && n.live === "polite");
  if (live.length < 2) faults.push(`${live.length} live status regions, not 2`);
  // The result, when there is one, is announced and named.
  await setControls(page, { set: "j" });
  await customize(page, true);
  const { nodes: later } = await cdp.send("Accessibility.getFullAXTree");
  const names = later.filter((n) => !n.ignored && value(n.role) === "figure").map((n) => value(n.name));
  for (const name of ["What the customizer said", "What the file is set to now"]) if (!names.includes(name)) faults.push(`no figure named "${name}"`);
  const announced = await page.$eval("#meaning", (m) => m.getAttribute("role") === "status" && m.textContent);
  if (!announced || !announced.startsWith("Customized")) faults.push("the result is not in a live region");
  return faults;
}

// ---- the page's language ----

// Japanese writing: its punctuation, kana, kanji and full-width forms.
const JAPANESE = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/u;
// The names the page writes in Latin letters in either language: the
// product, the file, the glyph sets, the machines and systems.
const NAMES = new Set(["KAV", "Customizer", "EXE", "ASCII", "IBM", "PC", "JIS83", "NEC", "OASYS", "DOS", "V", "POSIX"]);
// How a Japanese sentence says that the file was customized.
const CUSTOMIZED_JA = /^書き換えました/;
// The terms a PC-98 or DOS/V user knows, each where the page must use it.
const TERMS = [
  ["fieldset:has(input[name=set]) > legend", "罫線"],
  ["label[for=columns]", "画面の桁数"],
  ["label[for=rows]", "行数"],
  ["fieldset:has(input[name=separator]) > legend", "パス区切り文字"],
  ["label:has(#lowercase)", "小文字"],
];

const openPage = (page) => driver.load(page, pageFolder);

const switchTo = (page, name) => page.getByRole("button", { name, exact: true }).click(WAIT);

// The page's lang, and which of its buttons are pressed.
const languageShown = (page) => page.evaluate(() => ({
  lang: document.documentElement.lang,
  pressed: [...document.querySelectorAll("button")].filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent.trim()),
}));

async function expectLanguage(page, faults, label, language) {
  const shown = await languageShown(page);
  const button = { en: "English", ja: "日本語" }[language];
  if (shown.lang !== language) faults.push(`${label}: the page's lang is "${shown.lang}", not "${language}"`);
  if (JSON.stringify(shown.pressed) !== JSON.stringify([button])) faults.push(`${label}: ${JSON.stringify(shown.pressed)} pressed, not ${button}`);
}

// The words in Latin letters, names aside, in what the page says itself:
// its text (what is hidden too), placeholders, labels and title; not the
// programs' text, the command's words, code, nor what is marked English.
async function latinWords(page) {
  const said = await page.evaluate(() => {
    const found = [document.title];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.parentElement.closest("pre, code, #words, script, body [lang=en]")) found.push(node.data);
    }
    for (const e of document.querySelectorAll("[placeholder], [aria-label]")) found.push(e.placeholder || "", e.getAttribute("aria-label") || "");
    return found.join(" ");
  });
  return [...new Set(said.split(/[^A-Za-z0-9]+/).filter((w) => /[A-Za-z]/.test(w) && !NAMES.has(w)))];
}

// The first of English and Japanese in the browser's preferred languages
// decides the page's; with neither, English.
const PREFERRED = [
  { locale: "en-US", expected: "en" },
  { locale: "ja-JP", expected: "ja" },
  { locale: "fr-FR", expected: "en" },
  { languages: ["fr-FR", "ja", "en-US"], expected: "ja" },
  { languages: ["de-DE", "en-GB", "ja-JP"], expected: "en" },
  { languages: ["jam", "en"], expected: "en" },
  { languages: [], language: "ja", expected: "ja" },  // no list: the one language
];

async function preferredLanguage(browser) {
  const faults = [];
  for (const c of PREFERRED) {
    const label = c.locale || JSON.stringify(c.languages);
    const context = await browser.newContext({ locale: c.locale || "en-US", offline: true });
    if (c.languages) {
      await context.addInitScript(([languages, language]) => {
        Object.defineProperty(Navigator.prototype, "languages", { get: () => languages });
        if (language) Object.defineProperty(Navigator.prototype, "language", { get: () => language });
      }, [c.languages, c.language]);
    }
    const page = await context.newPage();
    await openPage(page);
    await expectLanguage(page, faults, label, c.expected);
    const said = await text(page, "#chosen");
    if (c.expected === "en" ? said !== "No file chosen yet." : !JAPANESE.test(said)) faults.push(`${label}: says ${JSON.stringify(said)}`);
    await context.close();
  }
  return faults;
}

// A browser that prefers Japanese: the page in Japanese, in the terms its
// users know, from its labels to its sentences; the programs' text and the
// command's words as the programs give them.
async function inJapanese(browser) {
  const faults = [];
  const context = await browser.newContext({ locale: "ja-JP", acceptDownloads: true, offline: true, viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  await openPage(page);
  await expectLanguage(page, faults, "on opening", "ja");
  for (const [name, lang] of [["English", "en"], ["日本語", "ja"]]) {
    const own = await page.getByRole("button", { name, exact: true }).getAttribute("lang", WAIT).catch(() => null);
    if (own !== lang) faults.push(`the ${name} button's lang is ${JSON.stringify(own)}`);
  }
  for (const [where, term] of TERMS) {
    const label = await text(page, where);
    if (!label || !label.includes(term)) faults.push(`${where} says ${JSON.stringify(label)}, without ${term}`);
  }
  for (const name of ["画面の桁数", "行数"]) {
    if ((await page.getByRole("textbox", { name }).count()) !== 1) faults.push(`no text box named ${name}`);
  }
  const look = async (state) => {
    const words = await latinWords(page);
    if (words.length) faults.push(`${state}: says ${JSON.stringify(words.slice(0, 10))} in Latin letters`);
  };
  await look("on opening");
  const bytes = sampleTarget();
  await choose(page, "KAV.EXE", bytes);
  await look("with a file chosen");
  if ((await text(page, "#before")) !== host(kavshow, [], bytes, "KAV.EXE").text) faults.push("the report before is not kavshow's");
  await setControls(page, { rows: "2" });
  const reason = await text(page, "#rows-error");
  if (!JAPANESE.test(reason) || !reason.includes("3") || !reason.includes("255")) faults.push(`rows "2": the reason is ${JSON.stringify(reason)}`);
  await customize(page, false);
  if (!JAPANESE.test(await text(page, "#meaning")) || (await text(page, "#line")) !== "") faults.push("a refused field: not said in Japanese that nothing ran");
  await look("with a field refused");
  await setControls(page, { set: "j", columns: "80" });
  const words = await shownWords(page);
  if (JSON.stringify(words) !== JSON.stringify(["zedezuv", "-tj", "-c80", "KAV.EXE"])) faults.push(`shows ${JSON.stringify(words)} as the command`);
  await expectCustomized(page, faults, ["-tj", "-c80"], bytes, "KAV.EXE", CUSTOMIZED_JA);
  await look("customized");
  if (screens) await shoot(page, "web-ja");
  const short = madeTarget({ size: SIZE - 1 });
  await choose(page, "KAV.EXE", short);
  const said = await text(page, "#chosen");
  for (const part of ["KAV.EXE", "12,271", "12,272", "1.32"]) if (!said.includes(part)) faults.push(`a wrong file: ${JSON.stringify(said)} lacks ${part}`);
  if ((await text(page, "#before")) !== host(kavshow, [], short, "KAV.EXE").text) faults.push("a wrong file: the report is not kavshow's");
  if (!(await page.isDisabled("#customize"))) faults.push("a wrong file: Customize is enabled");
  await look("with a wrong file");
  await context.close();
  return faults;
}

// The switch puts the page's texts in the other language at once and keeps
// everything else: the file, each control's value, a field's fault, the
// reports, the result, the download on offer. Nothing runs again.
async function switching(page) {
  const faults = [];
  const bytes = sampleTarget();
  let downloads = 0;
  const counted = () => downloads++;
  page.on("download", counted);
  const kept = () => page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      file: [...$("file").files].map((f) => f.name).join(),
      set: document.querySelector("input[name=set]:checked").value,
      columns: $("columns").value,
      rows: $("rows").value,
      separator: document.querySelector("input[name=separator]:checked").value,
      lowercase: $("lowercase").checked,
      unpacked: $("unpacked").checked,
      invalid: ["columns", "rows"].map((id) => $(id).getAttribute("aria-invalid")).join(),
      before: $("before").textContent,
      line: $("line").textContent,
      after: $("after").textContent,
      command: $("command").hidden ? null : $("words").textContent,
      download: $("save") && $("save").href,
      customize: $("customize").disabled ? "disabled" : "enabled",
      states: [$("drop").dataset.state, $("result").dataset.state].join(),
    };
  });
  // A run writes the programs' text and the command anew, even when it is the same.
  const watch = () => page.evaluate(() => {
    window.rewritten = [];
    window.watcher = new MutationObserver((records) => window.rewritten.push(...records.map((r) => (r.target.closest ? r.target : r.target.parentNode).closest("[id]").id)));
    for (const id of ["before", "line", "after", "words"]) {
      window.watcher.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    }
  });
  const rewritten = () => page.evaluate(() => { window.watcher.disconnect(); return window.rewritten; });
  const controls = { set: "n", columns: "132", rows: "43", separator: "/", lowercase: true, unpacked: true };
  // state, how to reach it, the texts that change language, those of them whose English is known
  const states = [
    ["a customization", async () => {
      await choose(page, "KAV.EXE", bytes);
      await setControls(page, controls);
      await customize(page, true);
    }, ["#chosen", "#meaning", "#save"], { "#save": "Download the customized KAV.EXE" }],
    ["a field refused", () => setControls(page, { ...controls, rows: "2" }), ["#chosen", "#rows-error"], { "#rows-error": "From 3 to 255." }],
    ["a run refused", () => customize(page, false), ["#rows-error", "#meaning"],
      { "#meaning": "Nothing was run: mend the marked field first." }],
    ["a wrong file", () => choose(page, "KAV.EXE", madeTarget({ size: SIZE - 1 })), ["#chosen"], {}],
  ];
  for (const [state, reach, texts, known] of states) {
    await reach();
    const english = {};
    for (const t of texts) english[t] = await text(page, t);
    for (const [t, expected] of Object.entries(known)) if (english[t] !== expected) faults.push(`${state}: ${t} says ${JSON.stringify(english[t])}`);
    const before = await kept();
    const downloaded = downloads;
    await watch();
    for (const [button, language] of [["日本語", "ja"], ["English", "en"]]) {
      await switchTo(page, button);
      await expectLanguage(page, faults, `${state}, in ${button}`, language);
      for (const t of texts) {
        const now = await text(page, t);
        if (language === "ja" ? !JAPANESE.test(now || "") : now !== english[t]) faults.push(`${state}, in ${button}: ${t} says ${JSON.stringify(now)}`);
      }
      const after = await kept();
      for (const key of Object.keys(before)) {
        if (after[key] !== before[key]) faults.push(`${state}, in ${button}: ${key} was ${JSON.stringify(before[key])}, is ${JSON.stringify(after[key])}`);
      }
    }
    const again = await rewritten();
    if (again.length) faults.push(`${state}: the switch wrote ${[...new Set(again)].join(", ")} anew`);
    if (downloads !== downloaded) faults.push(`${state}: the switch downloaded the file again`);
  }
  page.off("download", counted);
  // Customize works in the language switched to, as the command line does it.
  await choose(page, "KAV.EXE", bytes);
  await switchTo(page, "日本語");
  await setControls(page, { set: "j", rows: "50", unpacked: true });
  await expectCustomized(page, faults, ["-tj", "-r50", "-u"], bytes, "KAV.EXE", CUSTOMIZED_JA);
  await switchTo(page, "English");
  if (!/^Customized/.test(await text(page, "#meaning"))) faults.push("switched back, the result is not said in English");
  return faults;
}

// What is wider than the screen, or reaches past its right edge.

// On a phone, in each language, every control is at least 44 px tall, the
// language switch too, and nothing reaches past the screen's edge.
async function onAPhone(browser) {
  const faults = [];
  const width = 390;
  for (const locale of ["en-US", "ja-JP"]) {
    const context = await browser.newContext({ locale, viewport: { width, height: 844 }, deviceScaleFactor: 3,
      isMobile: true, hasTouch: true, offline: true, acceptDownloads: true });
    const page = await context.newPage();
    const english = locale === "en-US";
    // What is found before a step fails is kept: a page wider than the
    // screen may leave a control out of reach.
    try {
      await openPage(page);
      await choose(page, "KAV.EXE", sampleTarget());
      const boxes = await page.$$eval("input, button, fieldset > label, .field label, .drop label", (elements) =>
        elements.map((e) => {
          const r = e.getBoundingClientRect();
          return { what: e.id || e.value || e.textContent.trim().slice(0, 20) || e.tagName, height: r.height, width: r.width };
        }));
      for (const b of boxes) if (b.height < 44) faults.push(`${locale}: ${b.what}: ${b.height} px tall`);
      const button = boxes.find((b) => b.what === "customize");
      if (button && button.width < 44) faults.push(`${locale}: customize: ${button.width} px wide`);
      for (const name of ["English", "日本語"]) {
        const box = await page.getByRole("button", { name, exact: true }).boundingBox(WAIT).catch(() => null);
        if (!box || box.height < 44 || box.width < 44) faults.push(`${locale}: the ${name} button is ${box ? `${box.width} by ${box.height} px` : "not there"}`);
      }
      const fits = async (state) => {
        for (const f of (await overflowing(page, width)).slice(0, 4)) faults.push(`${locale}, ${state}: ${f}`);
      };
      await fits("with a file chosen");
      await page.fill("#columns", "8 0");
      await customize(page, false);
      await fits("with a field refused");
      if (screens && english) await page.screenshot({ path: path.join(screens, "web-refused-phone.png"), fullPage: true, scale: "css" });
      await setControls(page, { set: "j", columns: "80" });
      await customize(page, true);
      await fits("customized");
      if (screens && !english) await page.screenshot({ path: path.join(screens, "web-ja-phone.png"), fullPage: true, scale: "css" });
      await page.fill("#columns", "");
      await choose(page, "SHORT.EXE", madeTarget({ size: SIZE - 1 }));
      await fits("with a wrong file");
      if (screens && english) await page.screenshot({ path: path.join(screens, "web-wrong-file-phone.png"), fullPage: true, scale: "css" });
    } catch (error) {
      faults.push(`${locale}: stopped: ${error.message.split("\n")[0]}`);
    }
    await context.close();
  }
  return faults;
}

async function shoot(page, name) {
  await page.screenshot({ path: path.join(screens, `${name}-desktop.png`), fullPage: true });
}

async function main() {
  const browser = await driver.launch("web page");
  const context = await browser.newContext({ locale: "en-US", acceptDownloads: true, offline: true, viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await openPage(page);
  let { passed, failed } = await driver.runCases([
    ["customizations, each as the command line does it", () => customizations(page)],
    ["a number field gives one word, or none and a reason", () => numberFields(page)],
    ["the command tail is refused, never cut", () => tailRoom(page)],
    ["one state at a time", () => oneStateAtATime(page)],
    ["files of 3 GiB and 4 GiB, and one that cannot be read", () => filesOfEverySize(page)],
    ["wrong files", () => wrongFiles(page)],
    ["a dropped file", () => droppedFile(page)],
    ["the accessibility tree", () => accessibility(page)],
    ["the language the browser prefers", () => preferredLanguage(browser)],
    ["in Japanese", () => inJapanese(browser)],
    ["switching the language keeps the state", () => switching(page)],
    ["on a phone, in English and in Japanese", () => onAPhone(browser)],
  ]);
  const outside = requests.filter((url) => !url.startsWith("file:") && !url.startsWith("blob:") && !url.startsWith("data:"));
  if (outside.length) {
    console.log(`FAIL the page asked the network for ${outside[0]}`);
    failed++;
  } else {
    console.log("ok   the page works with the network off, from a plain folder");
    passed++;
  }
  await driver.finish(browser, work, { passed, failed });
}

driver.runMain(main);
