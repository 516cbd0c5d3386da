"use strict";
// What the page's controls give the programs. Each control gives at most one
// command word, checked here before any run; the command tail is made of
// those words alone, and is refused, never cut, when the program could not
// take it. Also the plain sentence beside each of the program's own lines.
// A reason or a sentence is given as the key of its text (web/texts.js) with
// its parameters, so that the page can put it in any of its languages.
(function (scope) {
  // The programs' own limits, which the page reads from them before it
  // takes a file (useLimits): the bytes of a command tail's text, of a
  // target path, and the target's one length.
  const limits = { tailRoom: 0, pathRoom: 0, targetSize: 0 };
  function useLimits(given) {
    Object.assign(limits, given);
  }
  // Sign, "$" and digits, leading zeros included. With two such values, every
  // other option and a path, the tail still fits its room.
  const NumberRoom = 12;

  const encoder = new TextEncoder();

  // A columns or rows field: { word: null } when empty (the value is left as
  // it is), { word } for a number the command line takes, { reason, params }
  // else.
  // The value is read as a person reads it: a sign, then decimal digits or
  // "$" and hexadecimal digits, and it must lie from 3 to 255.
  function screenValue(letter, text) {
    if (text === "") return { word: null };
    if (/\s/u.test(text)) return { reason: "noBlanks" };
    if (text.length > NumberRoom) return { reason: "atMostCharacters", params: { most: NumberRoom } };
    const form = /^([+-]?)(?:\$([0-9A-Fa-f]+)|([0-9]+))$/.exec(text);
    if (!form) return { reason: "notANumber" };
    const magnitude = form[2] !== undefined ? parseInt(form[2], 16) : parseInt(form[3], 10);
    const value = form[1] === "-" ? -magnitude : magnitude;
    if (value < 3 || value > 255) return { reason: "outOfRange" };
    return { word: "-" + letter + text };
  }

  // A byte a command word may hold: any above 20h, as a DOS command tail
  // takes them.
  const wordByte = (b) => b > 0x20;

  // The word the programs know a file by: its own name when a command line
  // can carry it as the target path, else KAV.EXE.
  function pathWord(name) {
    return carriesPath(name) ? name : "KAV.EXE";
  }

  // A word's bytes: a text in UTF-8, or bytes as they are (a path in an
  // image whose names are in another code, Shift JIS say).
  const bytesOf = (word) => (typeof word === "string" ? encoder.encode(word) : word);

  // Whether a command line can carry the word as its path word.
  function carriesPath(word) {
    const bytes = bytesOf(word);
    return bytes.length >= 1 && bytes.length <= limits.pathRoom && bytes[0] !== 0x2d && bytes.every(wordByte);
  }

  // A word as the page shows it: a text as it is, bytes from 80h up in
  // hexadecimal, <83>, as kavshow shows a byte that is not UTF-8.
  function shownWord(word) {
    if (typeof word === "string") return word;
    return Array.from(word, (b) => (b < 0x80 ? String.fromCharCode(b) : `<${b.toString(16).toUpperCase()}>`)).join("");
  }

  // The command tail of the words, as the program reads it: { bytes } or
  // { reason, params } when the words could not reach the program as they
  // are. The last word is the path, unless the run lists what an image holds.
  function commandTail(words, listing = false) {
    const encoded = words.map(bytesOf);
    if (encoded.some((w) => w.length === 0 || !w.every(wordByte))) {
      return { reason: "tailBadWord" };
    }
    const path = encoded[encoded.length - 1];
    if (!listing && (!path || path[0] === 0x2d || path.length > limits.pathRoom)) {
      return { reason: "tailBadPath", params: { room: limits.pathRoom } };
    }
    // the words, a blank between each two
    const bytes = new Uint8Array(Math.max(0, encoded.reduce((n, w) => n + w.length + 1, -1)));
    let at = 0;
    for (const w of encoded) {
      if (at > 0) bytes[at++] = 0x20;
      bytes.set(w, at);
      at += w.length;
    }
    if (bytes.length > limits.tailRoom) {
      return { reason: "tailTooLong", params: { taken: bytes.length, room: limits.tailRoom } };
    }
    return { bytes };
  }

  // What a line of the program means, in a sentence ({ key, params }), for a
  // file of the size, or for one inside a disk image.
  function meaning(text, size, inImage = false) {
    if (text.endsWith(" Complete!!\r\n")) return { key: inImage ? "customizedImage" : "customized" };
    if (text.endsWith(": Abnormal file size\r\n")) {
      return { key: "abnormalSize", params: { size, targetSize: limits.targetSize } };
    }
    if (text.endsWith(": Unknown version\r\n")) return { key: "unknownVersion", params: { targetSize: limits.targetSize } };
    if (text.endsWith(" Failed!!\r\n")) return { key: "writeFailed" };
    if (text.endsWith(": Not found\r\n")) return { key: "notFound" };
    return { key: "notTaken" };
  }

  scope.KavWords = { screenValue, pathWord, carriesPath, shownWord, commandTail, meaning, useLimits, limits };
})(typeof module === "object" ? module.exports : window);
