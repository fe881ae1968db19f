// The page: a file chosen or dropped is one run of the viewer, whose screen and explanation
// then show. The test card runs first.
import { FileSystem } from './files.js';
import { Machine } from './machine.js';
import { drawScreen } from './screen.js';

const canvas = document.getElementById('screen');
const input = document.getElementById('file');
const nameHeading = document.getElementById('name');
const explanation = document.getElementById('explain');

const files = new FileSystem();
const machine = await Machine.load('vgaview.wasm');
drawScreen(canvas, machine.vga);

async function show(file) {
  try {
    await files.add(file);
    const { lines } = await machine.run(files, file.name);
    explanation.textContent = lines.join('\n');
  } catch (failure) {
    explanation.textContent = `The viewer could not run on ${file.name}: ${failure.message}`;
  }
  nameHeading.textContent = file.name;
  canvas.setAttribute('aria-label', `The VGA screen, showing what the viewer made of ${file.name}`);
  drawScreen(canvas, machine.vga);
  canvas.dataset.runs = Number(canvas.dataset.runs) + 1;
}

// One run at a time, in the order the files came.
let runs = Promise.resolve();
const queue = (file) => {
  runs = runs.then(() => show(file));
};

input.addEventListener('change', () => {
  if (input.files.length > 0) queue(input.files[0]);
  // The same file chosen again is another run.
  input.value = '';
});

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

const sample = await fetch('testcard.lbm');
queue(new File([await sample.blob()], 'testcard.lbm'));
