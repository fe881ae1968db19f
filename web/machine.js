// The machine that the viewer runs on: the WebAssembly module (the viewer, its services and
// the explanation), loaded afresh for each run as MS-DOS loads a program, its storage
// cleared; and the VGA, which keeps what each run leaves for the next, as a real one does.
import { readCycles } from './cycles.js';
import { wasiImports } from './wasi.js';

// The DAC: 256 registers of red, green and blue.
const dacSize = 768;

// What dos_terminate's import throws to end the run.
class Termination {
  constructor(code) {
    this.code = code;
  }
}

export class Machine {
  #module;
  // The VGA's bytes after the last run; null while the machine is as switched on, in text mode.
  #vga = null;
  // Where the mode, the DAC and the frame lie in those bytes, as the module lays them out.
  #layout = null;

  constructor(module) {
    this.#module = module;
  }

  // Compiled as it arrives; a failure to fetch it, of any kind, rejects.
  static async load(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Machine(await WebAssembly.compileStreaming(response));
  }

  // The screen's mode, the DAC's 6-bit components and the 64 KiB frame window.
  get vga() {
    if (!this.#vga) return null;
    const { mode, dac, frame } = this.#layout;
    return {
      mode: this.#vga[mode],
      dac: this.#vga.subarray(dac, dac + dacSize),
      frame: this.#vga.subarray(frame),
    };
  }

  // Runs the viewer with the file called name as its command line, on files (a FileSystem);
  // the return code, the explanation's lines and the file's colour cycles that play.
  async run(files, name) {
    let memory;
    const dos = files.services(() => memory, (code) => { throw new Termination(code); });
    const instance = await WebAssembly.instantiate(this.#module, {
      dos,
      wasi_snapshot_preview1: wasiImports(this.#module),
    });
    const module = instance.exports;
    memory = module.memory;
    module._initialize();

    const nameBytes = new TextEncoder().encode(name);
    const nameRoom = module.name_room(nameBytes.length);
    const bytes = () => new Uint8Array(memory.buffer);
    bytes().set(nameBytes, nameRoom);
    if (this.#vga) bytes().set(this.#vga, module.vga());

    let code;
    try {
      module.run();
    } catch (end) {
      if (!(end instanceof Termination)) throw end;
      code = end.code;
    }
    this.#vga = bytes().slice(module.vga(), module.vga() + module.vga_size());
    this.#layout = { mode: module.vga_mode_offset(), dac: module.vga_dac_offset(), frame: module.vga_frame_offset() };
    const start = files.start;
    const startRoom = start ? module.start_room(start.length) : 0;
    if (startRoom) bytes().set(start, startRoom);

    const size = module.explain();
    const text = new TextDecoder().decode(bytes().subarray(module.explanation_text(), module.explanation_text() + size));
    return { code, lines: text.split('\n').slice(0, -1), cycles: readCycles(module, memory, files.bytes) };
  }
}
