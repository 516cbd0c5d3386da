"use strict";
// The page: runs the customizer and kavshow, compiled to WebAssembly (in
// modules.js, so that the page works from a plain folder), on the file the
// user chose. Each run is a fresh instance; the program's end unwinds it.
(function () {
  const modules = {};
  for (const [name, base64] of Object.entries(window.KavModules)) {
    modules[name] = WebAssembly.compile(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
  }
  class Ended extends Error {}

  // Runs a program on the words and the file; gives its text and the file after it.
  async function run(name, words, fileName, bytes) {
    const imports = { env: { Exit() { throw new Ended(); } } };
    const instance = await WebAssembly.instantiate(await modules[name], imports);
    const x = instance.exports;
    const memory = new Uint8Array(x.memory.buffer);
    const word = (address) => new Uint32Array(x.memory.buffer, address, 1);
    const tail = new TextEncoder().encode(words.join(" "));
    memory[x.TailAddress()] = tail.length;
    memory.set(tail, x.TailAddress() + 1);
    memory[x.TailAddress() + 1 + tail.length] = 13;
    memory.set(new TextEncoder().encode(fileName + "\0"), x.FileNameAddress());
    memory.set(bytes.subarray(0, x.TargetRoomSize()), x.FileBytesAddress());
    word(x.FileLengthAddress())[0] = bytes.length;
    try {
      x.RunProgram();
    } catch (error) {
      if (!(error instanceof Ended)) throw error;
    }
    const text = memory.slice(x.OutputAddress(), x.OutputAddress() + word(x.OutputLengthAddress())[0]);
    const length = word(x.FileLengthAddress())[0];
    const after = length <= x.TargetRoomSize() ? memory.slice(x.FileBytesAddress(), x.FileBytesAddress() + length) : bytes;
    return { text: new TextDecoder().decode(text), bytes: after };
  }

  const $ = (id) => document.getElementById(id);
  let chosen = null;  // { name, bytes }

  // The name the programs know the file by: its own, if a command line can carry it.
  function pathWord(name) {
    const bytes = new TextEncoder().encode(name);
    const plain = bytes.length <= 79 && name[0] !== "-" && bytes.every((b) => b > 0x20);
    return plain ? name : "KAV.EXE";
  }

  function optionWords() {
    const words = [];
    const set = document.querySelector("input[name=set]:checked").value;
    if (set) words.push("-t" + set);
    if ($("columns").value.trim()) words.push("-c" + $("columns").value.trim());
    if ($("rows").value.trim()) words.push("-r" + $("rows").value.trim());
    const separator = document.querySelector("input[name=separator]:checked").value;
    if (separator) words.push("-p" + separator);
    if ($("lowercase").checked) words.push("-l");
    if ($("unpacked").checked) words.push("-u");
    return words;
  }

  function showWords() {
    $("words").textContent = chosen ? ["zedezuv", ...optionWords(), pathWord(chosen.name)].join(" ") : "";
  }

  async function choose(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    chosen = { name: file.name, bytes };
    $("before").textContent = (await run("kavshow", [pathWord(file.name)], pathWord(file.name), bytes)).text;
    for (const id of ["line", "after", "download"]) $(id).textContent = "";
    $("customize").disabled = false;
    showWords();
  }

  async function customize(event) {
    event.preventDefault();
    const path = pathWord(chosen.name);
    const words = optionWords();
    const result = await run("zedezuv", [...words, path], path, chosen.bytes);
    $("line").textContent = result.text;
    $("download").textContent = "";
    $("after").textContent = "";
    if (!result.text.endsWith("Complete!!\r\n")) return;
    $("after").textContent = (await run("kavshow", [path], path, result.bytes)).text;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([result.bytes], { type: "application/octet-stream" }));
    link.download = chosen.name;
    link.id = "save";
    link.textContent = "Download the customized " + chosen.name;
    $("download").append(link);
    link.click();
  }

  $("file").addEventListener("change", () => $("file").files[0] && choose($("file").files[0]));
  $("options").addEventListener("input", showWords);
  $("options").addEventListener("submit", customize);
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer.files[0]) choose(event.dataTransfer.files[0]);
  });
})();
