// The page: a file chosen or dropped is one run of the viewer, whose screen and explanation
// then show. The test card runs first. The viewer's module and the test card are fetched at
// once, the card arriving while the module compiles; a part that cannot be loaded is said in
// the status line.
import { FileSystem } from './files.js';
import { Machine } from './machine.js';
import { drawScreen } from './screen.js';

const canvas = document.getElementById('screen');
const input = document.getElementById('file');
const nameHeading = document.getElementById('name');
const explanation = document.getElementById('explain');
const status = document.getElementById('status');

function say(line) {
  status.textContent = line;
  status.hidden = false;
}

// Each resolves to null, said on the page, when it cannot be loaded.
const machine = Machine.load('vgaview.wasm').catch((failure) => {
  say(`The viewer could not be loaded: ${failure.message}`);
  return null;
});
const sample = fetch('testcard.lbm').then(async (response) => {
  if (!response.ok) throw new Error(`testcard.lbm: ${response.status} ${response.statusText}`);
  return new File([await response.blob()], 'testcard.lbm');
}).catch((failure) => {
  say(`The test card could not be loaded: ${failure.message}`);
  return null;
});

async function show(viewer, file) {
  try {
    const { lines } = await viewer.run(await FileSystem.holding(file), file.name);
    explanation.textContent = lines.join('\n');
  } catch (failure) {
    explanation.textContent = `The viewer could not run on ${file.name}: ${failure.message}`;
  }
  nameHeading.textContent = file.name;
  canvas.setAttribute('aria-label', `The VGA screen, showing what the viewer made of ${file.name}`);
  drawScreen(canvas, viewer.vga);
  canvas.dataset.runs = Number(canvas.dataset.runs) + 1;
}

// One run at a time, in the order the files came, once the module is there; none without it.
let runs = machine.then((viewer) => viewer && drawScreen(canvas, viewer.vga));
const queue = (file) => {
  runs = runs.then(async () => {
    const [viewer, chosen] = await Promise.all([machine, file]);
    if (viewer && chosen) await show(viewer, chosen);
  });
};
queue(sample);

input.addEventListener('change', () => {
  if (input.files.length > 0) queue(input.files[0]);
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
  if (event.dataTransfer.files.length > 0) queue(event.dataTransfer.files[0]);
});
