"use strict";
// What the page's controls give the programs. Each control gives at most one
// command word, checked here before any run; the command tail is made of
// those words alone, and is refused, never cut, when the program could not
// take it. Also the plain sentence beside each of the program's own lines.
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
  // it is), { word } for a number the command line takes, { reason } else.
  // The value is read as a person reads it: a sign, then decimal digits or
  // "$" and hexadecimal digits, and it must lie from 3 to 255.
  function screenValue(letter, text) {
    if (text === "") return { word: null };
    if (/\s/u.test(text)) return { reason: "No blanks: one number only." };
    if (text.length > NumberRoom) return { reason: `At most ${NumberRoom} characters.` };
    const form = /^([+-]?)(?:\$([0-9A-Fa-f]+)|([0-9]+))$/.exec(text);
    if (!form) return { reason: "A number: decimal, or hexadecimal after $." };
    const magnitude = form[2] !== undefined ? parseInt(form[2], 16) : parseInt(form[3], 10);
    const value = form[1] === "-" ? -magnitude : magnitude;
    if (value < 3 || value > 255) return { reason: "From 3 to 255." };
    return { word: "-" + letter + text };
  }

  // A byte a command word may hold: any above 20h, as a DOS command tail
  // takes them.
  const wordByte = (b) => b > 0x20;

  // The word the programs know a file by: its own name when a command line
  // can carry it as the target path, else KAV.EXE.
  function pathWord(name) {
    const bytes = encoder.encode(name);
    const plain = bytes.length >= 1 && bytes.length <= limits.pathRoom && name[0] !== "-" && bytes.every(wordByte);
    return plain ? name : "KAV.EXE";
  }

  // The command tail of the words, as the program reads it: { bytes } or
  // { reason } when the words could not reach the program as they are. The
  // last word is the path, unless the run lists what an image holds.
  function commandTail(words, listing = false) {
    const encoded = words.map((w) => encoder.encode(w));
    if (encoded.some((w) => w.length === 0 || !w.every(wordByte))) {
      return { reason: "a word is empty or holds a blank or a control character" };
    }
    const path = encoded[encoded.length - 1];
    if (!listing && (!path || path[0] === 0x2d || path.length > limits.pathRoom)) {
      return { reason: `the last word must be a path of 1 to ${limits.pathRoom} bytes` };
    }
    const bytes = encoder.encode(words.join(" "));
    if (bytes.length > limits.tailRoom) {
      return { reason: `the words take ${bytes.length} bytes, more than ${limits.tailRoom}` };
    }
    return { bytes };
  }

  const count = (n) => n.toLocaleString("en-US");

  // What a line of the program means, in a sentence, for a file of the size,
  // or for one inside a disk image.
  function meaning(text, size, inImage = false) {
    if (text.endsWith(" Complete!!\r\n") && inImage) {
      return "Customized: the downloaded image holds the new settings, and the KAV.EXE inside keeps its DOS date. " +
        "The download replaces your old image only when you put it in its place: keep the old one until then.";
    }
    if (text.endsWith(" Complete!!\r\n")) {
      return "Customized: the download holds the new settings. Keep your old file, and put the download in its place.";
    }
    if (text.endsWith(": Abnormal file size\r\n")) {
      return `This file has ${count(size)} bytes, so it cannot be customized: the file must be exactly ` +
        `${count(limits.targetSize)} bytes, the KAV.EXE of version 1.32.`;
    }
    if (text.endsWith(": Unknown version\r\n")) {
      return `This file has the ${count(limits.targetSize)} bytes of KAV.EXE 1.32, but its version text is not 1.32, ` +
        "so it cannot be customized: it is another file, or a changed one. Choose the KAV.EXE of version 1.32.";
    }
    if (text.endsWith(" Failed!!\r\n")) return "The customizer could not write the file and changed nothing. Try again.";
    if (text.endsWith(": Not found\r\n")) return "The customizer could not open the file. Choose it again.";
    return "The customizer did not take these settings and changed nothing.";
  }

  scope.KavWords = { screenValue, pathWord, commandTail, meaning, useLimits, limits };
})(typeof module === "object" ? module.exports : window);
