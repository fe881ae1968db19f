// The colour cycles of a file, played on the canvas: the ranges of the palette that rotate
// at their own rates, as the painting program that saved them stepped them. The viewer itself
// never plays them; the page shows what they would look like, and turned off, the viewer's
// screen again.
import { drawScreen } from './screen.js';

const ownColour = 0x1000000;

// The cycles that play, as the module read them from the file's bytes (programs/wasm/
// cycle_exports.cpp): each its steps a second, its direction and its places, a register or a
// colour of its own (8 bits a component).
export function readCycles(module, memory, bytes) {
  if (!bytes) return [];
  // The room first: making it may grow the memory, which takes its buffer away.
  const room = module.cycles_room(bytes.length);
  new Uint8Array(memory.buffer).set(bytes, room);
  const ranges = [];
  for (let i = 0, count = module.cycles_read(); i < count; ++i) {
    const places = [];
    for (let p = 0; p < module.cycle_places(i); ++p) {
      const place = module.cycle_place(i, p);
      places.push(place & ownColour ? { rgb: [(place >> 16) & 0xff, (place >> 8) & 0xff, place & 0xff] } : { register: place });
    }
    ranges.push({ stepsPerSecond: module.cycle_steps_per_second(i), reverse: Boolean(module.cycle_reverse(i)), places });
  }
  return ranges;
}

// The DAC after ms milliseconds of playing. Each range has then made a step for each whole
// period of its rate; after s steps forward, place p shows what place p - s showed at the
// start (p + s in reverse), counted round. The ranges apply in the file's order, each from
// the DAC as the viewer left it. A colour of a range's own shows as the 6-bit DAC holds it.
export function cycledDac(dac, ranges, ms) {
  const shown = Uint8Array.from(dac);
  for (const { stepsPerSecond, reverse, places } of ranges) {
    const n = places.length;
    const steps = Math.floor((ms * stepsPerSecond) / 1000) % n;
    places.forEach((place, p) => {
      if (place.register === undefined) return;
      const from = places[reverse ? (p + steps) % n : (p - steps + n) % n];
      for (let c = 0; c < 3; ++c) {
        shown[place.register * 3 + c] = from.register === undefined ? from.rgb[c] >> 2 : dac[from.register * 3 + c];
      }
    });
  }
  return shown;
}

// Plays the cycles on the canvas, a drawing at each of the browser's frames, from the moment
// play() is called; stop() draws the screen as it is again.
export class CyclePlayer {
  #canvas;
  #frame = 0;

  constructor(canvas) {
    this.#canvas = canvas;
  }

  get playing() {
    return this.#frame !== 0;
  }

  play(vga, ranges) {
    this.stop(vga);
    const start = performance.now();
    const draw = (now) => {
      drawScreen(this.#canvas, { mode: vga.mode, dac: cycledDac(vga.dac, ranges, Math.max(0, now - start)), frame: vga.frame });
      this.#frame = requestAnimationFrame(draw);
    };
    draw(start);
  }

  stop(vga) {
    if (!this.playing) return;
    cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    drawScreen(this.#canvas, vga);
  }
}
