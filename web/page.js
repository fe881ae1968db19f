// The page: a file chosen or dropped is one run of the viewer, whose screen and explanation
// then show, and whose colour cycles a button plays. Until the first run, the page shows the
// test card's screen that the build put inside it. The test card runs first. The viewer's
// module and the test card are fetched at once, the card arriving while the module compiles;
// a part that cannot be loaded is said in the status line.
import { CyclePlayer } from './cycles.js';
import { FileSystem } from './files.js';
import { Machine } from './machine.js';
import { drawScreen } from './screen.js';

const canvas = document.getElementById('screen');
const input = document.getElementById('file');
const nameHeading = document.getElementById('name');
const explanation = document.getElementById('explain');
const status = document.getElementById('status');
const cycleControl = document.getElementById('cycle-control');
const cyclesButton = document.getElementById('cycles');
const player = new CyclePlayer(canvas);
// The cycles of the file shown, which the button plays.
let cycles = [];

function say(line) {
  status.textContent = line;
  status.hidden = false;
}

// A run's file: its name and the file system that holds it. Each of these resolves to null,
// said on the page, when it cannot be loaded.
const machine = Machine.load('vgaview.wasm').catch((failure) => {
  say(`The viewer could not be loaded: ${failure.message}`);
  return null;
});
const sampleName = 'testcard.lbm';
const sample = fetch(sampleName).then(async (response) => {
  if (!response.ok) throw new Error(`${sampleName}: ${response.status} ${response.statusText}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  return { name: sampleName, files: new FileSystem(sampleName, { size: bytes.length, bytes }) };
}).catch((failure) => {
  say(`The test card could not be loaded: ${failure.message}`);
  return null;
});
const chosen = async (file) => ({ name: file.name, files: await FileSystem.holding(file) });

function showCycles(playing) {
  cyclesButton.setAttribute('aria-pressed', String(playing));
  cyclesButton.textContent = playing ? 'Stop the colour cycles' : 'Play the colour cycles';
}

async function show(viewer, { name, files }) {
  cycles = [];
  try {
    const run = await viewer.run(files, name);
    explanation.textContent = run.lines.join('\n');
    cycles = run.cycles;
  } catch (failure) {
    explanation.textContent = `The viewer could not run on ${name}: ${failure.message}`;
  }
  // Stopped once the run is over, as the button may have been pressed while it went on.
  player.stop(viewer.vga);
  showCycles(false);
  cycleControl.hidden = cycles.length === 0;
  nameHeading.textContent = name;
  canvas.setAttribute('aria-label', `The VGA screen, showing what the viewer made of ${name}`);
  drawScreen(canvas, viewer.vga);
  document.getElementById('first-picture')?.remove();
  canvas.hidden = false;
  canvas.dataset.runs = Number(canvas.dataset.runs) + 1;
}

// One run at a time, in the order the files came, once the module is there; none without it.
// A chosen file is read only when its turn comes.
let runs = machine.then((viewer) => viewer && drawScreen(canvas, viewer.vga));
const queue = (loadFile) => {
  runs = runs.then(async () => {
    const viewer = await machine;
    const file = viewer && (await loadFile());
    if (file) await show(viewer, file);
  });
};
queue(() => sample);

// Played, the cycles step on the canvas at their own rates; stopped, it shows the viewer's
// screen again.
cyclesButton.addEventListener('click', async () => {
  const viewer = await machine;
  if (player.playing) player.stop(viewer.vga);
  else player.play(viewer.vga, cycles);
  showCycles(player.playing);
});

input.addEventListener('change', () => {
  if (input.files.length > 0) {
    const file = input.files[0];
    queue(() => chosen(file));
  }
  // The same file chosen again is another run.
  input.value = '';
});

// A drop is the page's, never the browser's to open, from the moment this module runs: the
// viewer may still be on its way, and guard.js may not have come yet.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (event.dataTransfer.files.length > 0) {
    const file = event.dataTransfer.files[0];
    queue(() => chosen(file));
  }
});
