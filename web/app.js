"use strict";
// The page: runs the customizer and kavshow, compiled to WebAssembly (in
// modules.js, so that the page works from a plain folder), on the file the
// user chose, or on a KAV.EXE inside the disk image the user chose. The runs
// happen in a worker (runner.js).
//
// The page shows one state at a time: choosing a file, or changing any
// control, clears what an earlier run showed, and a run whose state has
// gone by the time it ends shows nothing.
//
// The page speaks English or Japanese (web/texts.js): the first language
// the browser prefers of the two, and then the one chosen at its switch.
// A text is shown from its key and parameters, kept with it, so that a
// switch puts every text in the other language and leaves all else as it
// was. The program's own lines stay as the program writes them.
(function () {
  const { screenValue, pathWord, carriesPath, shownWord, commandTail, meaning, useLimits } = window.KavWords;
  const { format, languageOf } = window.KavTexts;
  // A command tail the program could not take, with the text of its reason.
  class Refused extends Error {
    constructor(tail) {
      super(tail.reason);
      this.text = { key: tail.reason, params: tail.params };
    }
  }

  // Runs a program on the words, the last of them the path word unless the
  // run lists an image; gives its text, its notes and what it wrote.
  async function run(name, words, subject, listing = false) {
    const tail = commandTail(words, listing);
    if (tail.reason) throw new Refused(tail);
    const done = await window.KavRunner.run(name, tail.bytes, subject);
    bytesRead += done.read;
    document.documentElement.dataset.bytesRead = String(bytesRead);
    return done;
  }
  let bytesRead = 0;  // of the image chosen, by every run on it

  // The whole file with a run's writes in it, made of slices of the picked
  // file (or of the target's bytes) around them, so that an image is never
  // read into memory.
  function writtenFile(file, writes) {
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
  // the file to customize: { name, size, head, word, line, ready }, or the
  // image that holds it: { image, file, name, size, targets, picked, word, line, ready }
  let chosen = null;
  let fileState = 0;     // counts the choices of a file
  let resultState = 0;   // counts the states of the result
  let offered = null;    // the object URL of the download on offer

  // The page's language, and the texts shown now, each by the id of the
  // element that shows it: a text is { key, params }, or null for none.
  let language = "en";
  const shownTexts = new Map();
  const textOf = (key, params) => ({ key, params });
  const say = (text) => (text ? format(language, text.key, text.params) : "");

  function showText(id, text) {
    shownTexts.set(id, text);
    $(id).textContent = say(text);
  }

  // A text of the page's own with `…` marks: the marked parts as code.
  function putMarked(element, text) {
    element.textContent = "";
    text.split("`").forEach((part, i) => {
      if (i % 2 === 0) {
        if (part) element.append(part);
        return;
      }
      const code = document.createElement("code");
      code.textContent = part;
      element.append(code);
    });
  }

  // Puts every text in the language: the page's own, and those shown now.
  function useLanguage(chosenLanguage) {
    language = chosenLanguage;
    document.documentElement.lang = language;
    for (const button of document.querySelectorAll("[data-language]")) {
      button.setAttribute("aria-pressed", String(button.dataset.language === language));
    }
    for (const element of document.querySelectorAll("[data-text]")) {
      putMarked(element, format(language, element.dataset.text));
    }
    for (const element of document.querySelectorAll("[data-text-placeholder]")) {
      element.placeholder = format(language, element.dataset.textPlaceholder);
    }
    for (const element of document.querySelectorAll("[data-text-aria-label]")) {
      element.setAttribute("aria-label", format(language, element.dataset.textAriaLabel));
    }
    for (const [id, text] of shownTexts) {
      if ($(id)) $(id).textContent = say(text);
      else shownTexts.delete(id);
    }
  }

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
    showText("meaning", null);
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
      showText(id + "-error", checked.reason ? textOf(checked.reason, checked.params) : null);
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
      box.textContent = shownWord(w);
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
    showText("chosen", text);
  }

  // The target as a run reads it: the picked file's first bytes, under its
  // path word; or the file picked in an image, read from the image.
  function subjectOf(choice, writes = []) {
    if (choice.image) return { image: true, name: choice.name, size: choice.size, file: choice.file,
                               volume: choice.picked.volume, writes };
    return { name: choice.word, size: choice.size, head: choice.head, writes };
  }

  // What a disk image holds: the KAV.EXE 1.32 files kavshow lists in it, or
  // null when it cannot be read as an image; and what kavshow noted.
  async function listImage(file) {
    const subject = { image: true, name: file.name, size: file.size, file, volume: 0 };
    const listed = await run("kavshow", ["--json"], subject, true);
    const report = listed.text ? JSON.parse(listed.text) : null;
    return { targets: report ? report.targets : null, notes: listed.notes.trim() };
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
    showNotes("");
    showControls();
    bytesRead = 0;
    if (!file) return showChoice("none", textOf("noFile"));
    showChoice("reading", textOf("reading", { name: file.name }));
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
      return unreadable(file, error);
    }
    chosen = taken;
    showControls();
    if (chosen.ready) showChoice("ready", textOf("chosenReady", { name: chosen.name, size: chosen.size }));
    else showChoice("wrong", textOf("chosenWrong", { name: chosen.name, meaning: meaning(chosen.line, chosen.size),
                                                     image: notAnImage(chosen.asImage) }));
  }

  // What reading the file as a disk image gave, for a file that is no
  // target: a sentence, and what kavshow noted, shown as kavshow wrote it.
  function notAnImage(image) {
    showNotes(image ? image.notes : "");
    if (!image) return "";
    if (image.targets) return textOf("imageHoldsNone");
    return image.notes ? textOf("notAnImage") : "";
  }

  function showNotes(notes) {
    $("notes").textContent = notes;
    $("notes").hidden = notes === "";
  }

  function unreadable(file, error) {
    $("file").value = "";
    chosen = null;
    showTargets(null);
    showControls();
    showChoice("unreadable", textOf("unreadable", { name: file.name, error: error.message }));
  }

  // A disk image: the KAV.EXE files it holds, one of which is picked; the
  // only one at once.
  function takeImage(file, targets, mine) {
    chosen = { image: true, file, name: file.name, size: file.size, targets, picked: null, ready: false };
    showTargets(targets);
    showControls();
    const params = { name: file.name, size: file.size, count: targets.length };
    showChoice("image", textOf(targets.length === 1 ? "imageOfOne" : "imageOfMany", params));
    if (targets.length === 1) pick(0, mine);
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
      const said = document.createElement("span");
      said.id = `target-${i}`;
      label.append(box, " ", said);
      list.append(label);
      const lines = t.treeLines ? t.treeLines : textOf("noBuiltInSet");
      const shown = t.pathBytes ? shownWord(Uint8Array.from(t.pathBytes)) : t.path;  // as kavshow lists it
      showText(said.id, textOf("imageTarget", { volume: t.volume, path: shown, lines, columns: t.columns, rows: t.rows }));
    });
  }

  // The path word a listed file is named by: its path as listed where a
  // command line can carry it, else its 8.3 path; each as its bytes where
  // they are not UTF-8. The first, when neither can be carried: the tail
  // then says why.
  function commandPathOf(listed) {
    const forms = [[listed.path, listed.pathBytes], [listed.shortPath, listed.shortPathBytes]]
      .map(([text, bytes]) => (bytes ? Uint8Array.from(bytes) : text));
    return forms.find(carriesPath) || forms[0];
  }

  // Picks a KAV.EXE in the chosen image: its report, and whether it can be
  // customized.
  async function pick(index, mine = fileState) {
    const choice = chosen;
    clearResult();
    showReport("before", "");
    choice.picked = choice.targets[index];
    choice.ready = false;
    choice.word = commandPathOf(choice.picked);
    showControls();
    const where = { name: choice.name, volume: choice.picked.volume, path: shownWord(choice.word) };
    showChoice("picking", textOf("pickReading", where));
    let report, line;
    try {
      report = (await run("kavshow", [choice.word], subjectOf(choice))).text;
      line = (await run("zedezuv", [choice.word], subjectOf(choice))).text;
    } catch (error) {
      if (mine !== fileState || choice.picked !== choice.targets[index]) return;
      if (error instanceof Refused) return showChoice("wrong", textOf("pickNotNamed", { ...where, reason: error.text }));
      return unreadable(choice.file, error);
    }
    if (mine !== fileState || choice.picked !== choice.targets[index]) return;
    choice.ready = line.endsWith(" Complete!!\r\n");
    choice.line = line;
    showReport("before", report);
    showControls();
    if (choice.ready) showChoice("ready", textOf("pickReady", where));
    else showChoice("wrong", textOf("pickWrong", { ...where, meaning: meaning(line, choice.size) }));
  }

  async function customize(event) {
    event.preventDefault();
    if (!chosen || !chosen.ready) return;
    const { words, failed } = readControls();
    clearResult();
    if (failed.length) {
      failed[0].focus();
      showText("meaning", textOf("notRunMarkedField"));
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
      showText("meaning", textOf("notRun", { reason: error instanceof Refused ? error.text : error.message }));
      return;
    }
    if (mine !== resultState) return;
    const complete = result.text.endsWith(" Complete!!\r\n");
    $("line").textContent = result.text;
    $("line-report").hidden = false;
    showText("meaning", meaning(result.text, choice.size, choice.image));
    showReport("after", after);
    $("result").dataset.state = "done";
    if (complete) offer(downloadOf(choice, result.writes), choice.name);
  }

  // The download: the whole target, or the whole image, with the run's writes.
  function downloadOf(choice, writes) {
    if (choice.image) return writtenFile(choice.file, writes);
    if (choice.size !== choice.head.length) return null;
    return writtenFile(new Blob([choice.head]), writes);
  }

  function offer(blob, name) {
    if (!blob) return;
    offered = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = offered;
    link.download = name;
    link.id = "save";
    $("download").append(link);
    showText("save", textOf("download", { name }));
    link.click();
  }

  function changed() {
    clearResult();
    showControls();
  }

  for (const button of document.querySelectorAll("[data-language]")) {
    button.addEventListener("click", () => useLanguage(button.dataset.language));
  }
  $("file").addEventListener("change", () => choose($("file").files[0]));
  $("targets").addEventListener("change", (event) => {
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
  const preferred = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
  useLanguage(languageOf(preferred));
  showChoice("none", textOf("noFile"));
  showControls();
})();
