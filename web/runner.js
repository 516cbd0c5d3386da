"use strict";
// The programs' runs, in a worker of the page's own, where a disk image can
// be read as the programs ask for it: a few sectors at a time, read at once
// (FileReaderSync) from the picked file, never the whole image.
//
// The worker is made from this file's own function (so that the page needs
// no server), and answers two messages:
//   { modules }   the programs' WebAssembly, base64: gives { limits }
//   { id, program, tail, subject }   one run: gives { id, text, notes, writes, read },
//                 or { id, error } when the browser could not read the file.
// The subject is the file as the program sees it: { name, size, head } for
// a target whose first bytes the page holds, or { name, size, file, image:
// true } for a disk image, read from `file`; `writes`, when given, are
// changes made to it before, as [offset, bytes] pairs. Each run is a fresh
// instance, and sees the file as it is plus its own writes, which it gives
// back; the program's end unwinds it.
function KavRunner() {
  const modules = {};
  class Ended extends Error {}
  const Chunk = 4096;  // an image is read in aligned pieces of this many bytes

  // Reads an image from its file, each piece once in a run; counts the bytes.
  function imageReader(file) {
    const reader = new FileReaderSync();
    const pieces = new Map();
    const counted = {
      read: 0,
      at(offset, count) {
        const out = new Uint8Array(count);
        for (let done = 0; done < count;) {
          const index = Math.floor((offset + done) / Chunk);
          let piece = pieces.get(index);
          if (!piece) {
            piece = new Uint8Array(reader.readAsArrayBuffer(file.slice(index * Chunk, (index + 1) * Chunk)));
            pieces.set(index, piece);
            counted.read += piece.length;
          }
          const from = offset + done - index * Chunk;
          const part = piece.subarray(from, Math.min(piece.length, from + count - done));
          if (part.length === 0) return out.subarray(0, done);
          out.set(part, done);
          done += part.length;
        }
        return out;
      },
    };
    return counted;
  }

  function headReader(head) {
    return { read: 0, at: (offset, count) => head.slice(offset, offset + count) };
  }

  // The file with the writes laid over it, as the program reads and writes it.
  function fileImports(subject, memory) {
    const base = subject.image ? imageReader(subject.file) : headReader(subject.head);
    const writes = (subject.writes || []).map(([offset, bytes]) => [offset, bytes.slice()]);
    const length = subject.image ? subject.size : subject.head.length;
    const within = (offset, count) => Math.max(0, Math.min(count, length - offset));
    return {
      base, writes,
      ReadFileBytes(at, to, count) {
        const offset = Number(at);
        const bytes = base.at(offset, within(offset, count));
        for (const [start, written] of writes) {
          const from = Math.max(start, offset), end = Math.min(start + written.length, offset + bytes.length);
          if (from < end) bytes.set(written.subarray(from - start, end - start), from - offset);
        }
        memory().set(bytes, to);
        return bytes.length;
      },
      WriteFileBytes(at, from, count) {
        const offset = Number(at);
        const moved = within(offset, count);
        writes.push([offset, memory().slice(from, from + moved)]);
        return moved;
      },
    };
  }

  async function instance(name, imports) {
    return (await WebAssembly.instantiate(await modules[name], { env: { Exit() { throw new Ended(); }, ...imports } }))
      .exports;
  }

  async function run({ program, tail, subject }) {
    let x = null;
    const memory = () => new Uint8Array(x.memory.buffer);
    const file = fileImports(subject, memory);
    x = await instance(program, { ReadFileBytes: file.ReadFileBytes, WriteFileBytes: file.WriteFileBytes });
    memory()[x.TailAddress()] = tail.length;
    memory().set(tail, x.TailAddress() + 1);
    memory()[x.TailAddress() + 1 + tail.length] = 13;
    const name = new TextEncoder().encode(subject.name);
    if (subject.image) {
      // given, the volume, the name's length, the name: as the request is laid out
      const request = x.ImageAddress();
      memory().set([1, subject.volume, Math.min(name.length, 255)], request);
      memory().set(name.subarray(0, 255), request + 3);
    } else {
      memory().set([...name, 0], x.FileNameAddress());
    }
    new BigUint64Array(x.memory.buffer, x.FileLengthAddress(), 1)[0] = BigInt(subject.size);
    try {
      x.RunProgram();
    } catch (error) {
      if (!(error instanceof Ended)) throw error;
    }
    const word = (address) => new Uint32Array(x.memory.buffer, address, 1)[0];
    const decoded = (address, length) => new TextDecoder().decode(memory().slice(address, address + length));
    return {
      text: decoded(x.OutputAddress(), word(x.OutputLengthAddress())),
      notes: decoded(x.NotesAddress(), word(x.NotesLengthAddress())),
      writes: file.writes,
      read: file.base.read,
    };
  }

  async function limits() {
    const x = await instance("kavshow", { ReadFileBytes: () => 0, WriteFileBytes: () => 0 });
    return { tailRoom: x.CommandTextRoom(), pathRoom: x.TargetPathRoom(), targetSize: x.TargetLength(),
             readLength: x.TargetReadLength() };
  }

  self.onmessage = async ({ data }) => {
    if (data.modules) {
      for (const [name, base64] of Object.entries(data.modules)) {
        modules[name] = WebAssembly.compile(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      }
      self.postMessage({ limits: await limits() });
      return;
    }
    try {
      self.postMessage({ id: data.id, ...(await run(data)) });
    } catch (error) {
      self.postMessage({ id: data.id, error: error.message || String(error) });
    }
  };
}

// The page's side: the worker, and a run as a promise of its answer.
(function (scope) {
  if (typeof window !== "object") return;
  const worker = new Worker(URL.createObjectURL(new Blob([`(${KavRunner})()`], { type: "text/javascript" })));
  const waiting = new Map();
  let next = 0;
  let limitsGiven;
  const limits = new Promise((resolve) => { limitsGiven = resolve; });
  worker.onmessage = ({ data }) => {
    if (data.limits) return limitsGiven(data.limits);
    const answer = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.error !== undefined) answer.reject(new Error(data.error));
    else answer.resolve(data);
  };
  worker.postMessage({ modules: window.KavModules });
  function run(program, tail, subject) {
    const id = ++next;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, program, tail, subject });
    });
  }
  scope.KavRunner = { run, limits };
})(typeof window === "object" ? window : {});
