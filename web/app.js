"use strict";
// The page: runs the customizer and kavshow, compiled to WebAssembly (in
// modules.js, so that the page works from a plain folder), on the file the
// user chose. Each run is a fresh instance; the program's end unwinds it.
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
  const { screenValue, pathWord, commandTail, meaning, useLimits } = window.KavWords;
  const { format, languageOf } = window.KavTexts;
  const modules = {};
  for (const [name, base64] of Object.entries(window.KavModules)) {
    modules[name] = WebAssembly.compile(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
  }
  class Ended extends Error {}
  // A command tail the program could not take, with the text of its reason.
  class Refused extends Error {
    constructor(tail) {
      super(tail.reason);
      this.text = { key: tail.reason, params: tail.params };
    }
  }

  // The file as a program sees it: its first bytes, all the programs read,
  // and what a run writes into a copy of them.
  function fileImports(bytes, memory) {
    return {
      ReadFileBytes(offset, to, count) {
        const moved = Math.max(0, Math.min(count, bytes.length - offset));
        memory().set(bytes.subarray(offset, offset + moved), to);
        return moved;
      },
      WriteFileBytes(offset, from, count) {
        const moved = Math.max(0, Math.min(count, bytes.length - offset));
        bytes.set(memory().subarray(from, from + moved), offset);
        return moved;
      },
    };
  }

  // Runs a program on the words, the last of them the file's path word;
  // gives its text and the file's first bytes after it.
  async function run(name, words, file) {
    const tail = commandTail(words);
    if (tail.reason) throw new Refused(tail);
    const bytes = file.head.slice();
    let x = null;
    const memory = () => new Uint8Array(x.memory.buffer);
    const imports = { env: { Exit() { throw new Ended(); }, ...fileImports(bytes, memory) } };
    x = (await WebAssembly.instantiate(await modules[name], imports)).exports;
    const word = (address) => new Uint32Array(x.memory.buffer, address, 1);
    memory()[x.TailAddress()] = tail.bytes.length;
    memory().set(tail.bytes, x.TailAddress() + 1);
    memory()[x.TailAddress() + 1 + tail.bytes.length] = 13;
    memory().set(new TextEncoder().encode(file.word + "\0"), x.FileNameAddress());
    word(x.FileLengthAddress())[0] = Math.min(file.size, 0xffffffff);
    try {
      x.RunProgram();
    } catch (error) {
      if (!(error instanceof Ended)) throw error;
    }
    const text = memory().slice(x.OutputAddress(), x.OutputAddress() + word(x.OutputLengthAddress())[0]);
    return { text: new TextDecoder().decode(text), bytes: file.size === bytes.length ? bytes : null };
  }

  // The programs' limits, from the programs themselves, before any file is taken.
  const limitsRead = (async () => {
    const imports = { env: { Exit() {}, ReadFileBytes: () => 0, WriteFileBytes: () => 0 } };
    const x = (await WebAssembly.instantiate(await modules.kavshow, imports)).exports;
    useLimits({ tailRoom: x.CommandTextRoom(), pathRoom: x.TargetPathRoom(), targetSize: x.TargetLength(),
                readLength: x.TargetReadLength() });
    document.documentElement.dataset.ready = "true";
  })();

  const $ = (id) => document.getElementById(id);
  let chosen = null;     // the file to customize: { name, size, head, word, line, ready }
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
    showText("chosen", text);
  }

  // Takes the file: its size and its first bytes, which are all the programs
  // read of it, so that a file of any size can be told apart.
  async function choose(file) {
    const mine = ++fileState;
    clearResult();
    chosen = null;
    showReport("before", "");
    showControls();
    if (!file) return showChoice("none", textOf("noFile"));
    showChoice("reading", textOf("reading", { name: file.name }));
    let taken;
    try {
      await limitsRead;
      const head = new Uint8Array(await file.slice(0, window.KavWords.limits.readLength).arrayBuffer());
      taken = { name: file.name, size: file.size, head, word: pathWord(file.name), ready: false };
      const report = (await run("kavshow", [taken.word], taken)).text;
      const line = (await run("zedezuv", [taken.word], taken)).text;
      if (mine !== fileState) return;
      taken.ready = line.endsWith(" Complete!!\r\n");
      taken.line = line;
      showReport("before", report);
    } catch (error) {
      if (mine !== fileState) return;
      $("file").value = "";
      showControls();
      return showChoice("unreadable", textOf("unreadable", { name: file.name, error: error.message }));
    }
    chosen = taken;
    showControls();
    if (chosen.ready) showChoice("ready", textOf("chosenReady", { name: chosen.name, size: chosen.size }));
    else showChoice("wrong", textOf("chosenWrong", { name: chosen.name, meaning: meaning(chosen.line, chosen.size) }));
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
    const file = chosen;
    $("result").dataset.state = "running";
    let result;
    try {
      result = await run("zedezuv", [...words, file.word], file);
    } catch (error) {
      if (mine !== resultState) return;
      $("result").dataset.state = "refused";
      showText("meaning", textOf("notRun", { reason: error instanceof Refused ? error.text : error.message }));
      return;
    }
    const complete = result.text.endsWith(" Complete!!\r\n");
    const after = complete ? (await run("kavshow", [file.word], { ...file, head: result.bytes })).text : "";
    if (mine !== resultState) return;
    $("line").textContent = result.text;
    $("line-report").hidden = false;
    showText("meaning", meaning(result.text, file.size));
    showReport("after", after);
    $("result").dataset.state = "done";
    if (complete) offer(result.bytes, file.name);
  }

  function offer(bytes, name) {
    offered = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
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
