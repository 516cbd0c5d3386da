"use strict";
// The page: runs the customizer and kavshow, compiled to WebAssembly (in
// modules.js, so that the page works from a plain folder), on the file the
// user chose, or on a KAV.EXE inside the disk image the user chose. The runs
// happen in a worker (runner.js).
//
// The page shows one state at a time: choosing a file, or changing any
// control, clears what an earlier run showed, and a run whose state has
// gone by the time it ends shows nothing.
(function () {
  const { screenValue, pathWord, commandTail, meaning, useLimits } = window.KavWords;
  class Refused extends Error {}

  // Runs a program on the words, the last of them the path word unless the
  // run lists an image; gives its text, its notes and what it wrote.
  async function run(name, words, subject, listing = false) {
    const tail = commandTail(words, listing);
    if (tail.reason) throw new Refused(tail.reason);
    const done = await window.KavRunner.run(name, tail.bytes, subject);
    bytesRead += done.read;
    document.documentElement.dataset.bytesRead = String(bytesRead);
    return done;
  }
  let bytesRead = 0;  // of the image chosen, by every run on it

  // The target's first bytes with a run's writes laid over them.
  function written(head, writes) {
    const bytes = head.slice();
    for (const [offset, part] of writes) bytes.set(part.subarray(0, Math.max(0, bytes.length - offset)), offset);
    return bytes;
  }

  // The whole image with a run's writes in it, made of slices of the picked
  // file around them, so that the image is never read into memory.
  function writtenImage(file, writes) {
    const parts = [];
    let at = 0;
    for (const [offset, part] of [...writes].sort((a, b) => a[0] - b[0])) {
      if (offset < at) return null;  // writes that overlap: never made by the customizer
      parts.push(file.slice(at, offset), part);
      at = offset + part.length;
    }
    parts.push(file.slice(at));
    return new Blob(parts, { type: "application/octet-stream" });
  }

  // The programs' limits, from the programs themselves, before any file is taken.
  const limitsRead = window.KavRunner.limits.then((limits) => {
    useLimits(limits);
    document.documentElement.dataset.ready = "true";
  });

  const $ = (id) => document.getElementById(id);
  const count = (n) => n.toLocaleString("en-US");
  // the file to customize: { name, size, head, word, line, ready }, or the
  // image that holds it: { image, file, name, size, targets, picked, word, line, ready }
  let chosen = null;
  let fileState = 0;     // counts the choices of a file
  let resultState = 0;   // counts the states of the result
  let offered = null;    // the object URL of the download on offer

  function showReport(id, text) {
    $(id).textContent = text;
    $(id + "-report").hidden = text === "";
  }

  function clearResult() {
    ++resultState;
    if (offered) URL.revokeObjectURL(offered);
    offered = null;
    $("result").dataset.state = "none";
    $("line").textContent = "";
    $("line-report").hidden = true;
    $("meaning").textContent = "";
    $("download").textContent = "";
    showReport("after", "");
  }

  // Reads every control, marks each field that fails at the field, and gives
  // the option words with the fields that failed.
  function readControls() {
    const words = [];
    const failed = [];
    const set = document.querySelector("input[name=set]:checked").value;
    if (set) words.push("-t" + set);
    for (const [id, letter] of [["columns", "c"], ["rows", "r"]]) {
      const field = $(id);
      const checked = screenValue(letter, field.value);
      $(id + "-error").textContent = checked.reason || "";
      field.setAttribute("aria-invalid", checked.reason ? "true" : "false");
      if (checked.reason) failed.push(field);
      else if (checked.word) words.push(checked.word);
    }
    const separator = document.querySelector("input[name=separator]:checked").value;
    if (separator) words.push("-p" + separator);
    if ($("lowercase").checked) words.push("-l");
    if ($("unpacked").checked) words.push("-u");
    return { words, failed };
  }

  // The words the page will run, each in its own box, so that none can hide
  // in another.
  function showCommand(words) {
    const shown = $("words");
    shown.textContent = "";
    for (const w of ["zedezuv", ...words]) {
      if (shown.childNodes.length) shown.append(" ");
      const box = document.createElement("span");
      box.className = "word";
      box.textContent = w;
      shown.append(box);
    }
    $("command").hidden = false;
  }

  function showControls() {
    const { words, failed } = readControls();
    if (chosen && chosen.ready && failed.length === 0) showCommand([...words, chosen.word]);
    else $("command").hidden = true;
    $("customize").disabled = !(chosen && chosen.ready);
  }

  function showChoice(state, text) {
    $("drop").dataset.state = state;
    $("chosen").textContent = text;
  }

  // The target as a run reads it: the picked file's first bytes, under its
  // path word; or the file picked in an image, read from the image.
  function subjectOf(choice, writes = []) {
    if (choice.image) return { image: true, name: choice.name, size: choice.size, file: choice.file,
                               volume: choice.picked.volume, writes };
    return { name: choice.word, size: choice.size, head: written(choice.head, writes) };
  }

  // What a disk image holds: the KAV.EXE 1.32 files kavshow lists in it, or
  // null when it cannot be read as an image; and what kavshow noted.
  async function listImage(file) {
    const subject = { image: true, name: file.name, size: file.size, file, volume: 0 };
    const listed = await run("kavshow", ["--json"], subject, true);
    const report = listed.text ? JSON.parse(listed.text) : null;
    return { targets: report ? report.targets : null, notes: listed.notes };
  }

  // Takes the file: a KAV.EXE by its size and its first bytes, which are all
  // the programs read of it, so that a file of any size can be told apart;
  // or a disk image that holds one or more.
  async function choose(file) {
    const mine = ++fileState;
    clearResult();
    chosen = null;
    showReport("before", "");
    showTargets(null);
    showControls();
    bytesRead = 0;
    if (!file) return showChoice("none", "No file chosen yet.");
    showChoice("reading", `Reading ${file.name} …`);
    let taken;
    try {
      await limitsRead;
      const head = new Uint8Array(await file.slice(0, window.KavWords.limits.readLength).arrayBuffer());
      taken = { name: file.name, size: file.size, head, word: pathWord(file.name), ready: false };
      const image = file.size !== window.KavWords.limits.targetSize ? await listImage(file) : null;
      if (mine !== fileState) return;
      if (image && image.targets && image.targets.length) return takeImage(file, image.targets, mine);
      taken.asImage = image;
      const subject = subjectOf(taken);
      const report = (await run("kavshow", [taken.word], subject)).text;
      const line = (await run("zedezuv", [taken.word], subject)).text;
      if (mine !== fileState) return;
      taken.ready = line.endsWith(" Complete!!\r\n");
      taken.line = line;
      showReport("before", report);
    } catch (error) {
      if (mine !== fileState) return;
      unreadable(file, error);
      return;
    }
    chosen = taken;
    showControls();
    if (chosen.ready) showChoice("ready", `${chosen.name}, ${count(chosen.size)} bytes: this file will be customized.`);
    else showChoice("wrong", `${chosen.name}: ${meaning(chosen.line, chosen.size)}${notAnImage(chosen.asImage)}`);
  }

  // What reading the file as a disk image gave, for a file that is no target.
  function notAnImage(image) {
    if (!image) return "";
    const notes = image.notes.trim();
    if (image.targets) return ` As a disk image it holds no KAV.EXE 1.32${notes ? ": " + notes : "."}`;
    return notes ? ` Nor can it be read as a disk image: ${notes}` : "";
  }

  function unreadable(file, error) {
    $("file").value = "";
    chosen = null;
    showTargets(null);
    showControls();
    showChoice("unreadable", `The browser could not read ${file.name} (${error.message}). ` +
      "Nothing is chosen now: choose the file again.");
  }

  // A disk image: the KAV.EXE files it holds, one of which is picked; the
  // only one at once.
  function takeImage(file, targets, mine) {
    chosen = { image: true, file, name: file.name, size: file.size, targets, picked: null, ready: false };
    showTargets(targets);
    showControls();
    const held = targets.length === 1 ? "one KAV.EXE 1.32" : `${targets.length} KAV.EXE 1.32 files`;
    showChoice("image", `${file.name}, a disk image of ${count(file.size)} bytes, holds ${held}` +
      (targets.length === 1 ? "." : ": pick the one to customize."));
    if (targets.length === 1) pick(0, mine);
  }

  function targetText(t) {
    return `volume ${t.volume}, ${t.path}: ${t.treeLines || "none of the built-in sets"}, ${t.columns} columns, ${t.rows} rows`;
  }

  function showTargets(targets) {
    const list = $("targets");
    list.textContent = "";
    $("in-image").hidden = !targets;
    if (!targets) return;
    targets.forEach((t, i) => {
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "radio";
      box.name = "target";
      box.value = String(i);
      box.checked = targets.length === 1;
      label.append(box, " ", targetText(t));
      list.append(label);
    });
  }

  // Picks a KAV.EXE in the chosen image: its report, and whether it can be
  // customized.
  async function pick(index, mine = fileState) {
    const choice = chosen;
    clearResult();
    showReport("before", "");
    choice.picked = choice.targets[index];
    choice.ready = false;
    choice.word = choice.picked.path;
    showControls();
    const where = `${choice.name}, volume ${choice.picked.volume}, ${choice.word}`;
    showChoice("picking", `Reading ${where} …`);
    let report, line;
    try {
      report = (await run("kavshow", [choice.word], subjectOf(choice))).text;
      line = (await run("zedezuv", [choice.word], subjectOf(choice))).text;
    } catch (error) {
      if (mine !== fileState || choice.picked !== choice.targets[index]) return;
      if (error instanceof Refused) return showChoice("wrong", `${choice.word}: cannot be named on a command line: ${error.message}.`);
      return unreadable(choice.file, error);
    }
    if (mine !== fileState || choice.picked !== choice.targets[index]) return;
    choice.ready = line.endsWith(" Complete!!\r\n");
    choice.line = line;
    showReport("before", report);
    showControls();
    if (choice.ready) showChoice("ready", `${where}: this file in the image will be customized.`);
    else showChoice("wrong", `${where}: ${meaning(line, choice.size)}`);
  }

  async function customize(event) {
    event.preventDefault();
    if (!chosen || !chosen.ready) return;
    const { words, failed } = readControls();
    clearResult();
    if (failed.length) {
      failed[0].focus();
      $("meaning").textContent = "Nothing was run: mend the marked field first.";
      return;
    }
    const mine = resultState;
    const choice = chosen;
    $("result").dataset.state = "running";
    let result, after = "";
    try {
      result = await run("zedezuv", [...words, choice.word], subjectOf(choice));
      const complete = result.text.endsWith(" Complete!!\r\n");
      if (complete) after = (await run("kavshow", [choice.word], subjectOf(choice, result.writes))).text;
    } catch (error) {
      if (mine !== resultState) return;
      $("result").dataset.state = "refused";
      $("meaning").textContent = `Nothing was run: ${error.message}.`;
      return;
    }
    if (mine !== resultState) return;
    const complete = result.text.endsWith(" Complete!!\r\n");
    $("line").textContent = result.text;
    $("line-report").hidden = false;
    $("meaning").textContent = meaning(result.text, choice.size, choice.image);
    showReport("after", after);
    $("result").dataset.state = "done";
    if (complete) offer(downloadOf(choice, result.writes), choice.name);
  }

  // The download: the whole target, or the whole image, with the run's writes.
  function downloadOf(choice, writes) {
    if (choice.image) return writtenImage(choice.file, writes);
    if (choice.size !== choice.head.length) return null;
    return new Blob([written(choice.head, writes)], { type: "application/octet-stream" });
  }

  function offer(blob, name) {
    if (!blob) return;
    offered = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = offered;
    link.download = name;
    link.id = "save";
    link.textContent = "Download the customized " + name;
    $("download").append(link);
    link.click();
  }

  function changed() {
    clearResult();
    showControls();
  }

  $("file").addEventListener("change", () => choose($("file").files[0]));
  $("targets").addEventListener("change", (event) => {
    event.stopPropagation();
    if (chosen && chosen.image) pick(Number(event.target.value));
  });
  $("options").addEventListener("input", changed);
  $("options").addEventListener("change", changed);
  $("options").addEventListener("submit", customize);
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    const files = event.dataTransfer.files;
    if (!files[0]) return;
    const one = new DataTransfer();  // so that the picker names the dropped file too
    one.items.add(files[0]);
    $("file").files = one.files;
    choose(files[0]);
  });
  showControls();
})();
