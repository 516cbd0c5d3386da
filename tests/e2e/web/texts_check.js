// The page's texts in each of its languages, without a browser: every
// language has every text, with the same parameters; every key the page
// names has a text; what words.js gives for a table of inputs can be put in
// every language; the Japanese texts are Japanese; a parameter's value is
// put as it is, a number as the language writes it; and the language the
// page takes for a browser's list of preferred ones.
//
// usage: node texts_check.js WEB_SOURCE_FOLDER
// Prints "N passed, N failed".
"use strict";
const fs = require("fs");
const path = require("path");

const folder = path.resolve(process.argv[2] || path.join(__dirname, "../../../web"));
const { KavTexts } = require(path.join(folder, "texts.js"));
const { KavWords } = require(path.join(folder, "words.js"));
const { texts, format, languageOf } = KavTexts;
const languages = Object.keys(texts);
// Japanese writing: its punctuation, kana, kanji and full-width forms.
const JAPANESE = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/u;

const parametersOf = (text) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function keyForKey() {
  const faults = [];
  const keys = new Set(languages.flatMap((l) => Object.keys(texts[l])));
  for (const key of keys) {
    const missing = languages.filter((l) => typeof texts[l][key] !== "string");
    if (missing.length) { faults.push(`${key}: no text in ${missing.join(", ")}`); continue; }
    const [first, ...others] = languages.map((l) => parametersOf(texts[l][key]));
    if (!others.every((p) => same(p, first))) {
      faults.push(`${key}: the parameters differ: ${languages.map((l) => `${l} ${JSON.stringify(parametersOf(texts[l][key]))}`).join(", ")}`);
    }
  }
  return faults;
}

// Marks: a text that takes no parameter may mark code with `…`, in pairs;
// one that takes parameters holds no mark, since a value may hold one.
function marks() {
  const faults = [];
  for (const l of languages) {
    for (const [key, text] of Object.entries(texts[l])) {
      const ticks = (text.match(/`/g) || []).length;
      if (ticks % 2) faults.push(`${l} ${key}: a mark is not closed`);
      if (ticks && parametersOf(text).length) faults.push(`${l} ${key}: marks code and takes parameters`);
    }
  }
  return faults;
}

function japaneseIsJapanese() {
  const faults = [];
  for (const [key, text] of Object.entries(texts.ja)) if (!JAPANESE.test(text)) faults.push(`ja ${key}: ${JSON.stringify(text)} is not Japanese`);
  for (const [key, text] of Object.entries(texts.en)) if (JAPANESE.test(text)) faults.push(`en ${key}: ${JSON.stringify(text)} holds Japanese`);
  return faults;
}

// Every key the page's elements and app.js name has a text.
function keysNamed() {
  const faults = [];
  const html = fs.readFileSync(path.join(folder, "index.html"), "utf8");
  const app = fs.readFileSync(path.join(folder, "app.js"), "utf8");
  const named = [
    ...[...html.matchAll(/data-text(?:-[a-z-]+)?="([^"]*)"/g)].map((m) => ["index.html", m[1]]),
    ...[...app.matchAll(/textOf\("(\w+)"/g)].map((m) => ["app.js", m[1]]),
  ];
  if (!named.some(([where]) => where === "index.html")) faults.push("index.html names no text");
  for (const [where, key] of named) {
    for (const l of languages) if (typeof texts[l][key] !== "string") faults.push(`${where} names "${key}", which has no ${l} text`);
  }
  return faults;
}

// What words.js gives, each a key and its parameters: the key's text names
// exactly those parameters, and each language puts them all in.
function wordsTexts() {
  const faults = [];
  KavWords.useLimits({ tailRoom: 126, pathRoom: 79, targetSize: 12272 });
  const given = [];
  for (const typed of ["8 0", "0000000000080", "abc", "2", "256", "$"]) {
    const checked = KavWords.screenValue("c", typed);
    if (!checked.reason) faults.push(`screenValue("${typed}") gives no reason`);
    else given.push([`screenValue("${typed}")`, { key: checked.reason, params: checked.params }]);
  }
  for (const words of [["-c8 0", "KAV.EXE"], ["-c80"], ["-l", "K".repeat(80)], [...Array(41).fill("-l"), "KAV."]]) {
    const tail = KavWords.commandTail(words);
    if (!tail.reason) faults.push(`commandTail(${JSON.stringify(words).slice(0, 30)}) gives no reason`);
    else given.push([`commandTail(${JSON.stringify(words).slice(0, 30)})`, { key: tail.reason, params: tail.params }]);
  }
  const lines = ["KAV.EXE: Customizing ... Complete!!", "KAV.EXE: Abnormal file size", "KAV.EXE: Unknown version",
    "KAV.EXE: Customizing ... Failed!!", "KAV.EXE: Not found", "Usage: zedezuv"];
  for (const line of lines) given.push([`meaning(${JSON.stringify(line)})`, KavWords.meaning(line + "\r\n", 12271)]);
  const keys = new Set();
  for (const [where, text] of given) {
    keys.add(text.key);
    const params = Object.keys(text.params || {}).sort();
    for (const l of languages) {
      const own = texts[l][text.key];
      if (typeof own !== "string") { faults.push(`${where}: "${text.key}" has no ${l} text`); continue; }
      if (!same(parametersOf(own), params)) faults.push(`${where}: gives ${JSON.stringify(params)}, the ${l} text names ${JSON.stringify(parametersOf(own))}`);
    }
  }
  if (keys.size < lines.length) faults.push(`${lines.length} lines of the program have ${keys.size} sentences between them`);
  return faults;
}

function formatting() {
  const faults = [];
  const cases = [
    // a number as each language writes it
    ["en", "abnormalSize", { size: 4294967296, targetSize: 12272 }, ["4,294,967,296 bytes", "exactly 12,272 bytes"]],
    ["ja", "abnormalSize", { size: 12271, targetSize: 12272 }, ["12,271", "12,272", "1.32"]],
    // a value put as it is: marks and replacement patterns stay
    ["en", "chosenReady", { name: "{size}$&`x`.EXE", size: 5 }, ["{size}$&`x`.EXE, 5 bytes"]],
    ["ja", "download", { name: "$1{name}.EXE" }, ["$1{name}.EXE"]],
    // a text inside a text, in the same language
    ["ja", "chosenWrong", { name: "KAV.EXE", meaning: { key: "notFound" } }, ["KAV.EXE", texts.ja.notFound]],
    ["en", "notRun", { reason: { key: "tailBadPath", params: { room: 79 } } },
      ["Nothing was run: the last word must be a path of 1 to 79 bytes."]],
  ];
  for (const [l, key, params, parts] of cases) {
    const got = format(l, key, params);
    for (const part of parts) if (!got.includes(part)) faults.push(`${l} ${key}: ${JSON.stringify(got)} lacks ${JSON.stringify(part)}`);
  }
  return faults;
}

// The first language of the list whose primary subtag is one the page has
// decides; none such, English.
function preferredLanguages() {
  const faults = [];
  const cases = [
    [["ja-JP"], "ja"], [["ja"], "ja"], [["JA-jp"], "ja"], [["en-US"], "en"], [["fr-FR"], "en"], [[], "en"],
    [["fr-FR", "ja", "en-US"], "ja"], [["de-DE", "en-GB", "ja-JP"], "en"], [["jam", "en"], "en"],
    [["zh-Hant-TW", "ja-Jpan-JP"], "ja"], [[undefined, "ja"], "ja"],
  ];
  for (const [list, expected] of cases) {
    const got = languageOf(list);
    if (got !== expected) faults.push(`${JSON.stringify(list)}: ${got}, not ${expected}`);
  }
  return faults;
}

const cases = [
  ["every language has every text, with the same parameters", keyForKey],
  ["code marks are closed, and only in texts without parameters", marks],
  ["the Japanese texts are Japanese, the English ones English", japaneseIsJapanese],
  ["every key the page names has a text", keysNamed],
  ["what words.js gives can be put in every language", wordsTexts],
  ["parameters are put as they are, numbers as each language writes them", formatting],
  ["the language taken from the browser's preferred ones", preferredLanguages],
];
let passed = 0;
let failed = 0;
for (const [name, check] of cases) {
  let faults;
  try {
    faults = check();
  } catch (error) {
    faults = [`stopped: ${error.message}`];
  }
  console.log(`${faults.length ? "FAIL" : "ok  "} ${name}${faults.slice(0, 12).map((f) => "\n     " + f).join("")}`);
  faults.length ? failed++ : passed++;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
