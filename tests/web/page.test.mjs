// The web page in Debian's chromium, driven by playwright-core: each screen that it shows is
// the one that vgaview-snap writes for the same file, its explanation the lines that
// vgaview-explain prints, and it fetches nothing but its own files; it keeps no file past its
// run, and says so when it cannot run.
//
// Environment: VGAVIEW_WEB_DIR (build/web), VGAVIEW_SNAP, VGAVIEW_EXPLAIN, VGAVIEW_SOURCE_DIR
// and VGAVIEW_NODE_MODULES (where npm ci put playwright-core).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { pathToFileURL } from 'node:url';
import { basename, delimiter, dirname, extname, join, normalize } from 'node:path';

const setting = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const webDir = setting('VGAVIEW_WEB_DIR');
const snap = setting('VGAVIEW_SNAP');
const explain = setting('VGAVIEW_EXPLAIN');
const sourceDir = setting('VGAVIEW_SOURCE_DIR');
const { chromium } = createRequire(join(setting('VGAVIEW_NODE_MODULES'), 'package.json'))('playwright-core');

const picturesDir = join(sourceDir, 'tests', 'pictures');
const width = 320;
const height = 200;
const runTimeout = 30_000;

// The page's files over HTTP on 127.0.0.1, on a free port. Each path asked for is pushed to
// served; a path of missing is answered 404, and the answer for a path of held waits for the
// promise there.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
function serve(dir, served, { missing = [], held = {} } = {}) {
  const server = createServer(async (request, response) => {
    served.push(request.url);
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://host').pathname));
    await held[path];
    try {
      if (missing.includes(path)) throw new Error('missing');
      const body = await readFile(join(dir, path === '/' ? 'index.html' : path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function onPath(program) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (existsSync(join(dir, program))) return join(dir, program);
  }
  throw new Error(`${program} is not on PATH`);
}

const scratch = mkdtempSync(join(tmpdir(), 'vgaview-web-'));
let browser;

// The screen that vgaview-snap writes for the file, run on its name in its own folder as the
// page runs the viewer on it: red, green, blue of each pixel from the PNG's palette.
function snapScreen(file) {
  const png = join(scratch, 'snap.png');
  execFileSync(snap, [png, basename(file)], { cwd: dirname(file) });
  const ppm = execFileSync('pngtopnm', [png]);
  const header = `P6\n${width} ${height}\n255\n`;
  assert.equal(ppm.subarray(0, header.length).toString('latin1'), header);
  return ppm.subarray(header.length);
}

function explainedLines(file) {
  return execFileSync(explain, [basename(file)], { cwd: dirname(file) }).toString().split('\n').slice(0, -1);
}

const runs = (page) => page.$eval('#screen', (canvas) => Number(canvas.dataset.runs));
const waitForRuns = (page, count, timeout = runTimeout) =>
  page.waitForFunction((n) => document.getElementById('screen').dataset.runs === String(n), count, { timeout });

// The canvas's pixels, red, green and blue, each pixel's alpha checked on the way.
async function canvasScreen(page) {
  const rgba = Buffer.from(await page.$eval('#screen', (canvas) =>
    Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data)));
  assert.equal(rgba.length, width * height * 4);
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    assert.equal(rgba[i * 4 + 3], 255, `alpha of pixel ${i}`);
    rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
  }
  return rgb;
}

async function assertShowsAsSnap(page, file) {
  const expected = snapScreen(file);
  const shown = await canvasScreen(page);
  for (let i = 0; i < width * height; ++i) {
    if (shown.compare(expected, i * 3, i * 3 + 3, i * 3, i * 3 + 3) !== 0) {
      assert.fail(`${basename(file)}: pixel (${i % width}, ${Math.floor(i / width)}) is ` +
        `${[...shown.subarray(i * 3, i * 3 + 3)]}, vgaview-snap has ${[...expected.subarray(i * 3, i * 3 + 3)]}`);
    }
  }
}

async function assertExplainedAsHosted(page, file) {
  const shown = (await page.textContent('#explain')).split('\n');
  assert.deepEqual(shown, explainedLines(file), basename(file));
}

// A file dropped on the page as the browser delivers a drop from the desktop, through the
// DevTools protocol: a trusted drop, which a browser with a window opens in the page's place
// unless a listener cancels it. Headless chromium opens nothing either way, so the tests look
// at whether it was cancelled.
async function dropFromDesktop(page, file) {
  const session = await page.context().newCDPSession(page);
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
  }
  await session.detach();
}

// Counts, on window, the drops and the drag events that no listener cancelled: those that
// the browser acts on itself, by opening the dropped file.
const countDragEvents = () => {
  window.dragEvents = { drops: 0, uncancelled: 0 };
  for (const type of ['dragover', 'drop']) {
    window.addEventListener(type, (event) => {
      if (type === 'drop') window.dragEvents.drops += 1;
      if (!event.defaultPrevented) window.dragEvents.uncancelled += 1;
    });
  }
};

async function assertDropKeptOnPage(page, file) {
  const address = page.url();
  await dropFromDesktop(page, file);
  assert.deepEqual(await page.evaluate(() => window.dragEvents), { drops: 1, uncancelled: 0 });
  assert.equal(page.url(), address);
}

// The bytes of the page's ArrayBuffers, and of its other storage outside the JavaScript
// heap, after a full garbage collection.
async function bufferBytes(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  const { backingStorageSize } = await session.send('Runtime.getHeapUsage');
  await session.detach();
  return backingStorageSize;
}

// An IFF chunk: its tag, its data's length, its data and the pad byte of an odd length.
function chunk(tag, data) {
  const header = Buffer.alloc(8);
  header.write(tag, 0, 'latin1');
  header.writeUInt32BE(data.length, 4);
  return Buffer.concat([header, data, Buffer.alloc(data.length % 2)]);
}

// A 320 x 200 FORM PBM whose pixel (x, y) is register (x / 8 + y) % 256, its colour map
// colour i (i, 255 - i, 7i), with the chunks before its BODY as Deluxe Paint writes them.
const cycleMap = (r) => [r, 255 - r, (7 * r) & 255];
function cyclePicture(chunks) {
  const header = Buffer.alloc(20);
  header.writeUInt16BE(width, 0);
  header.writeUInt16BE(height, 2);
  Buffer.from([8, 0, 1, 0, 0, 0, 5, 6]).copy(header, 8);
  header.writeUInt16BE(width, 16);
  header.writeUInt16BE(height, 18);
  const map = Buffer.from(Array.from({ length: 256 }, (_, r) => cycleMap(r)).flat());
  const packed = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; x += 8) packed.push(0xf9, (x / 8 + y) % 256);
  }
  const form = Buffer.concat([Buffer.from('PBM ', 'latin1'), chunk('BMHD', header), chunk('CMAP', map), ...chunks,
    chunk('BODY', Buffer.from(packed))]);
  const start = Buffer.from('FORM\0\0\0\0', 'latin1');
  start.writeUInt32BE(form.length, 4);
  return Buffer.concat([start, form]);
}

const crng = (rate, flags, low, high) => {
  const data = Buffer.alloc(8);
  data.writeUInt16BE(rate, 2);
  data.writeUInt16BE(flags, 4);
  data[6] = low;
  data[7] = high;
  return chunk('CRNG', data);
};
const ccrt = (direction, start, end, seconds, microseconds) => {
  const data = Buffer.alloc(14);
  data.writeInt16BE(direction, 0);
  data[2] = start;
  data[3] = end;
  data.writeInt32BE(seconds, 4);
  data.writeInt32BE(microseconds, 8);
  return chunk('CCRT', data);
};
// A DRNG of cells min to max: colours, [cell, red, green, blue]; registers, [cell, index].
const drng = (min, max, rate, flags, colours, registers) => {
  const data = Buffer.alloc(8);
  data[0] = min;
  data[1] = max;
  data.writeUInt16BE(rate, 2);
  data.writeUInt16BE(flags, 4);
  data[6] = colours.length;
  data[7] = registers.length;
  return chunk('DRNG', Buffer.concat([data, Buffer.from(colours.flat()), Buffer.from(registers.flat())]));
};

// One browser for all the tests.
describe('in chromium', () => {
  before(async () => {
    browser = await chromium.launch({
      executablePath: onPath('chromium'),
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run'],
    });
  });

  after(async () => {
    await browser?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  describe('the web page', () => {
    let server;
    let origin;
    let page;
    const requests = [];
    const served = [];
    const problems = [];

    async function choose(file) {
      const before = await runs(page);
      await page.setInputFiles('#file', file);
      await waitForRuns(page, before + 1);
      assert.equal(await page.textContent('#name'), basename(file));
      assert.match(await page.getAttribute('#screen', 'aria-label'), new RegExp(basename(file).replace(/\W/g, '\\$&')));
    }

    // A file taken from disk by a file input of the test's own, to be dropped on the page later
    // by dropTaken(), as the page's own input would read it at once.
    async function takeFromDisk(file) {
      await page.evaluate(() => {
        const input = Object.assign(document.createElement('input'), { type: 'file', id: 'to-drop', hidden: true });
        document.body.append(input);
      });
      await page.setInputFiles('#to-drop', file);
    }

    async function dropTaken() {
      await page.evaluate(() => {
        const input = document.getElementById('to-drop');
        const dropped = new DataTransfer();
        dropped.items.add(input.files[0]);
        input.remove();
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
      });
    }

    before(async () => {
      server = await serve(webDir, served);
      origin = `http://127.0.0.1:${server.address().port}`;
      page = await browser.newPage();
      page.on('request', (request) => requests.push(request.url()));
      page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
      page.on('pageerror', (error) => problems.push(error.message));
      // Counts every read of a file too large for the viewer, but for a slice of its first 32
      // bytes, which tell its kind.
      await page.addInitScript(() => {
        window.largeReads = 0;
        for (const method of ['arrayBuffer', 'text', 'stream', 'slice', 'bytes']) {
          const original = Blob.prototype[method];
          if (!original) continue;
          Blob.prototype[method] = function (...args) {
            const result = original.apply(this, args);
            const kindSlice = method === 'slice' && (args[0] ?? 0) === 0 && result.size <= 32;
            if (this.size > 64000 && !kindSlice) window.largeReads += 1;
            return result;
          };
        }
      });
      await page.goto(`${origin}/index.html`);
    });

    after(async () => {
      await page?.close();
      server?.close();
    });

    test('opens on the test card, with its explanation', async () => {
      await waitForRuns(page, 1);
      const testcard = join(sourceDir, 'samples', 'testcard.lbm');
      await assertShowsAsSnap(page, testcard);
      await assertExplainedAsHosted(page, testcard);
      assert.equal(await page.textContent('#name'), 'testcard.lbm');
    });

    test('each picture of tests/pictures shows as vgaview-snap shows it, explained as vgaview-explain tells it', async () => {
      const pictures = ['jungle.lbm', 'badguy.lbm', 'jungle-pbm.lbm', 'badguy-pbm.lbm', 'lifepowerup.00.ilbm',
        'surfacetest.lbm'];
      for (const picture of pictures) {
        await choose(join(picturesDir, picture));
        await assertShowsAsSnap(page, join(picturesDir, picture));
        await assertExplainedAsHosted(page, join(picturesDir, picture));
      }
    });

    test('the edge cases show and are explained as the hosted programs do', async (t) => {
      const jungle = readFileSync(join(picturesDir, 'jungle.lbm'));
      const padded = (size) => Buffer.concat([jungle, Buffer.alloc(size - jungle.length)]);
      // jungle.lbm: BMHD at 12, CMAP at 40, BODY at 816.
      const cmapOfTwo = Buffer.concat([Buffer.from('CMAP\0\0\0\x06', 'latin1'), Buffer.from([252, 0, 0, 0, 252, 0])]);
      const cases = [
        ['a file cut before its BODY', 'no-body.lbm', jungle.subarray(0, 816)],
        ['a colour map of two colours, the BODY among its converted bytes', 'short-cmap.lbm',
          Buffer.concat([jungle.subarray(0, 40), cmapOfTwo, jungle.subarray(816)])],
        ['64,000 bytes, the most that loads', 'full.lbm', padded(64000)],
        ['64,001 bytes, refused', 'over.lbm', padded(64001)],
        ['a JPEG too large to load, named as one', 'photo.jpg',
          Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(70000)]),
          /^kind: a JPEG picture, not an IFF picture that the viewer reads; vgaview-make makes it/m],
        ['a name of 80 characters, the longest that fits', `${'n'.repeat(76)}.lbm`, jungle],
        ['a name of 81 characters, too long', `${'n'.repeat(77)}.lbm`, jungle],
        ['an empty file', 'empty.lbm', Buffer.alloc(0)],
        ['a name that is not ASCII', 'grün bild.lbm', jungle],
        ['a name with a carriage return, which no command tail holds', 'cr\rname.lbm', jungle],
      ];
      for (const [what, name, bytes, told] of cases) {
        const file = join(scratch, name);
        writeFileSync(file, bytes);
        await t.test(what, async () => {
          await choose(file);
          await assertShowsAsSnap(page, file);
          await assertExplainedAsHosted(page, file);
          if (told) assert.match(await page.textContent('#explain'), told);
        });
      }
    });

    test('a dropped file of 4 GiB is refused unread at once, and the next file shows', async () => {
      const huge = join(scratch, 'huge.lbm');
      writeFileSync(huge, '');
      truncateSync(huge, 4 * 1024 ** 3);
      await takeFromDisk(huge);
      const before = await runs(page);
      const start = Date.now();
      await dropTaken();
      await waitForRuns(page, before + 1, 1000);
      assert.ok(Date.now() - start < 1000, 'black within a second');
      assert.equal(await page.evaluate(() => window.largeReads), 0, 'reads of the large file');
      assert.ok((await canvasScreen(page)).every((component) => component === 0), 'the screen is black');
      await assertShowsAsSnap(page, huge);
      await assertExplainedAsHosted(page, huge);

      await choose(join(picturesDir, 'badguy.lbm'));
      await assertShowsAsSnap(page, join(picturesDir, 'badguy.lbm'));
    });

    test('a file that cannot be read, gone since it was chosen, shows as a name that cannot be opened', async () => {
      await choose(join(picturesDir, 'jungle.lbm'));
      const gone = join(scratch, 'gone.lbm');
      writeFileSync(gone, readFileSync(join(picturesDir, 'badguy.lbm')));
      await takeFromDisk(gone);
      rmSync(gone);
      const before = await runs(page);
      await dropTaken();
      await waitForRuns(page, before + 1);
      assert.equal(await page.textContent('#name'), 'gone.lbm');
      await assertShowsAsSnap(page, gone);
      await assertExplainedAsHosted(page, gone);
    });

    test('each file is let go after its run: 200 dropped files leave none of their bytes behind', async () => {
      const size = 64_000;
      const count = 200;
      const dropAll = (first) => page.evaluate(({ length, from, files }) => {
        for (let i = from; i < from + files; ++i) {
          const dropped = new DataTransfer();
          dropped.items.add(new File([new Uint8Array(length)], `dropped-${i}.lbm`));
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
        }
      }, { length: size, from: first, files: count });
      // A round first, so that what the page keeps in any case is there before the measure.
      let before = await runs(page);
      await dropAll(0);
      await waitForRuns(page, before + count);
      const held = await bufferBytes(page);
      before = await runs(page);
      await dropAll(count);
      await waitForRuns(page, before + count);
      assert.equal(await page.textContent('#name'), `dropped-${2 * count - 1}.lbm`);
      const grown = (await bufferBytes(page)) - held;
      assert.ok(grown < size, `the page holds ${grown} bytes more after ${count} more files`);
    });

    test('the colour cycles play at their own rates, and stopped, the canvas is the viewer\'s screen again', async () => {
      // 15 steps a second forward over 32 to 35; a step every 0.1 s backward over 100 to 102;
      // 30 a second over register 5, orange, register 6 and blue; and one that is not active.
      const orange = [255, 128, 0];
      const blue = [0, 0, 255];
      const file = join(scratch, 'cycles.lbm');
      writeFileSync(file, cyclePicture([crng(4096, 1, 32, 35), ccrt(-1, 100, 102, 0, 100000),
        drng(0, 3, 8192, 1, [[1, ...orange], [3, ...blue]], [[0, 5], [2, 6]]), crng(16384, 0, 200, 210)]));
      // The colour that register r shows after ms: the colour map's 8 bits as the DAC's 6, shown
      // as 8, of the register (or the colour) that the rotations bring to it.
      const shown = (rgb) => rgb.map((c) => ((c >> 2) << 2) | (c >> 6));
      const rotated = (r, low, high, steps, reverse) => {
        if (r < low || r > high) return r;
        const n = high - low + 1;
        return low + ((((r - low) + (reverse ? steps : -steps)) % n) + n) % n;
      };
      const expected = (ms) => {
        const at = (rate) => Math.floor((ms * rate) / 1000);
        const colours = [];
        for (let r = 0; r < 256; ++r) {
          const places = [cycleMap(5), orange, cycleMap(6), blue];
          const drngStep = at(30) % 4;
          if (r === 5) colours.push(shown(places[(4 - drngStep) % 4]));
          else if (r === 6) colours.push(shown(places[(6 - drngStep) % 4]));
          else colours.push(shown(cycleMap(rotated(rotated(r, 32, 35, at(15), false), 100, 102, at(10), true))));
        }
        const rgb = Buffer.alloc(width * height * 3);
        for (let i = 0; i < width * height; ++i) {
          Buffer.from(colours[(Math.floor((i % width) / 8) + Math.floor(i / width)) % 256]).copy(rgb, i * 3);
        }
        return rgb;
      };
      const assertShowsAfter = async (ms) => {
        const want = expected(ms);
        const got = await canvasScreen(page);
        for (let i = 0; i < width * height; ++i) {
          if (got.compare(want, i * 3, i * 3 + 3, i * 3, i * 3 + 3) !== 0) {
            assert.fail(`after ${ms} ms, pixel (${i % width}, ${Math.floor(i / width)}) is ` +
              `${[...got.subarray(i * 3, i * 3 + 3)]}, not ${[...want.subarray(i * 3, i * 3 + 3)]}`);
          }
        }
      };

      // A page of its own, whose clock becomes the test's, from a server of its own.
      const ownServer = await serve(webDir, []);
      const page = await browser.newPage();
      const chosen = async (picture) => {
        const before = await runs(page);
        await page.setInputFiles('#file', picture);
        await waitForRuns(page, before + 1);
      };
      await page.goto(`http://127.0.0.1:${ownServer.address().port}/index.html`);
      await waitForRuns(page, 1);
      // The test card has no cycles, and no control.
      assert.equal(await page.isHidden('#cycle-control'), true);
      await chosen(file);
      await assertShowsAsSnap(page, file);
      await assertExplainedAsHosted(page, file);
      assert.match(await page.textContent('#explain'), /^cycle: DRNG at position \d+: cells 0 to 3: colours 5 and 6 and 2 colours/m);
      assert.equal(await page.isVisible('#cycles'), true);
      assert.equal(await page.getAttribute('#cycles', 'aria-pressed'), 'false');

      // The page's clock, from here on the test's: the browser draws a frame every 16 ms of it.
      // Each moment looked at lies 17 ms or more after any range's step, so the frame drawn last
      // shows the same steps as the moment itself.
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
      await page.click('#cycles');
      assert.equal(await page.getAttribute('#cycles', 'aria-pressed'), 'true');
      await assertShowsAfter(0);
      let elapsed = 0;
      for (const ms of [30, 60, 95, 130, 160, 260, 290, 1030]) {
        await page.clock.runFor(ms - elapsed);
        elapsed = ms;
        await assertShowsAfter(ms);
      }
      await page.click('#cycles');
      assert.equal(await page.getAttribute('#cycles', 'aria-pressed'), 'false');
      await assertShowsAsSnap(page, file);
      await page.clock.runFor(500);
      await assertShowsAsSnap(page, file);

      // Played again, and another file chosen: the cycles stop, and the control goes.
      await page.click('#cycles');
      await page.clock.runFor(100);
      await page.clock.resume();
      await chosen(join(picturesDir, 'jungle.lbm'));
      assert.equal(await page.isHidden('#cycle-control'), true);
      await assertShowsAsSnap(page, join(picturesDir, 'jungle.lbm'));

      // Played while the next file's run is on its way (the module's instance held back until
      // the click): the next file's screen shows all the same, the cycles stopped.
      await chosen(file);
      await page.evaluate(() => {
        const instantiate = WebAssembly.instantiate;
        window.runHeld = new Promise((held) => {
          WebAssembly.instantiate = (...how) => new Promise((resolve) => {
            WebAssembly.instantiate = instantiate;
            held(() => resolve(instantiate(...how)));
          });
        });
      });
      const before = await runs(page);
      await page.setInputFiles('#file', join(picturesDir, 'jungle.lbm'));
      await page.evaluate(() => window.runHeld);
      await page.click('#cycles');
      await page.evaluate(async () => (await window.runHeld)());
      await waitForRuns(page, before + 1);
      await page.waitForTimeout(100);
      assert.equal(await page.getAttribute('#cycles', 'aria-pressed'), 'false');
      await assertShowsAsSnap(page, join(picturesDir, 'jungle.lbm'));
      await page.close();
      ownServer.close();
    });

    test('the file input has a label and takes the keyboard', async () => {
      assert.equal(await page.getByLabel('Choose a picture file').getAttribute('id'), 'file');
      await page.focus('body');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'file');
    });

    test('the page asked for nothing but its own files, each once, and reported no error', () => {
      assert.ok(requests.length > 0);
      for (const url of [...requests, ...served.map((path) => origin + path)]) {
        const { origin: from, pathname } = new URL(url);
        assert.equal(from, origin, url);
        assert.ok(existsSync(join(webDir, pathname)), `${url} is one of the page's files`);
      }
      assert.deepEqual(served, [...new Set(served)], 'each file asked for once');
      assert.deepEqual(problems, []);
    });

    test('the page asks for every file of its run on the test card at once, none after another has come', async () => {
      const timings = await page.evaluate(() => performance.getEntriesByType('resource')
        .map(({ name, startTime, responseEnd }) =>
          ({ file: new URL(name).pathname.slice(1), startTime, responseEnd })));
      const first = timings.find(({ file }) => file === 'page.js');
      assert.ok(first, 'page.js was fetched');
      const files = ['page.js', 'cycles.js', 'files.js', 'machine.js', 'screen.js', 'wasi.js', 'vgaview.wasm',
        'testcard.lbm'];
      for (const file of files) {
        const timing = timings.find((entry) => entry.file === file);
        assert.ok(timing, `${file} was fetched`);
        assert.ok(timing.startTime < first.responseEnd,
          `${file} asked for at ${timing.startTime} ms, after page.js came at ${first.responseEnd} ms`);
      }
    });

    test('the module is at most 64 KiB', () => {
      const size = statSync(join(webDir, 'vgaview.wasm')).size;
      assert.ok(size <= 64 * 1024, `vgaview.wasm is ${size} bytes`);
    });
  });

  // The page where a part of it cannot be loaded, opened from the disk, or dropped on before its
  // module has come.
  describe('the web page without its parts', () => {
    const jungle = join(picturesDir, 'jungle.lbm');

    async function open(address) {
      const page = await browser.newPage();
      await page.addInitScript(countDragEvents);
      await page.goto(address);
      return page;
    }

    async function servedPage(options) {
      const server = await serve(webDir, [], options);
      return { server, page: await open(`http://127.0.0.1:${server.address().port}/index.html`) };
    }

    test('opened from a file: address, it says so in one line, and a dropped file stays on the page', async () => {
      const page = await open(pathToFileURL(join(webDir, 'index.html')).href);
      try {
        await page.waitForSelector('#status', { state: 'visible' });
        assert.match(await page.textContent('#status'),
          /^Opened from a file, this page cannot load its viewer: .*HTTP/);
        // The first picture is the page's own, and shows all the same.
        assert.equal(await page.$eval('#first-picture', (picture) => picture.complete && picture.naturalWidth), width);
        await assertDropKeptOnPage(page, jungle);
      } finally {
        await page.close();
      }
    });

    test('the first picture is in the page itself: the test card\'s screen, before any other file has come', async () => {
      let release;
      const coming = new Promise((resolve) => { release = resolve; });
      const held = {};
      for (const file of ['page.js', 'cycles.js', 'files.js', 'machine.js', 'screen.js', 'wasi.js', 'guard.js',
        'vgaview.wasm', 'testcard.lbm', 'icon.svg']) held[`/${file}`] = coming;
      const server = await serve(webDir, [], { held });
      const page = await browser.newPage();
      try {
        // Neither the page's load nor its parsing can end while its scripts are held.
        await page.goto(`http://127.0.0.1:${server.address().port}/index.html`, { waitUntil: 'commit' });
        await page.waitForFunction(() => document.getElementById('first-picture')?.complete);
        const rgba = Buffer.from(await page.$eval('#first-picture', (picture) => {
          const canvas = Object.assign(document.createElement('canvas'), { width: picture.naturalWidth, height: picture.naturalHeight });
          const context = canvas.getContext('2d');
          context.drawImage(picture, 0, 0);
          return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);
        }));
        assert.equal(rgba.length, width * height * 4);
        const expected = snapScreen(join(sourceDir, 'samples', 'testcard.lbm'));
        for (let i = 0; i < width * height; ++i) {
          assert.deepEqual([...rgba.subarray(i * 4, i * 4 + 4)], [...expected.subarray(i * 3, i * 3 + 3), 255], `pixel ${i}`);
        }
        assert.equal(await page.isVisible('#first-picture'), true);
        assert.equal(await runs(page), 0);
        // The viewer's run on the card takes its place.
        release();
        await waitForRuns(page, 1);
        assert.equal(await page.$('#first-picture'), null);
        await assertShowsAsSnap(page, join(sourceDir, 'samples', 'testcard.lbm'));
      } finally {
        release();
        await page.close();
        server.close();
      }
    });

    test('a part that cannot be loaded is said in one line', async (t) => {
      const cases = [
        ['the module', '/vgaview.wasm', /^The viewer could not be loaded: vgaview\.wasm: 404 Not Found$/],
        ['the test card', '/testcard.lbm', /^The test card could not be loaded: testcard\.lbm: 404 Not Found$/],
      ];
      for (const [what, path, line] of cases) {
        await t.test(what, async () => {
          const { server, page } = await servedPage({ missing: [path] });
          try {
            await page.waitForSelector('#status', { state: 'visible' });
            assert.match(await page.textContent('#status'), line);
            assert.equal(await runs(page), 0);
          } finally {
            await page.close();
            server.close();
          }
        });
      }
    });

    test('without the test card, a chosen file still shows', async () => {
      const { server, page } = await servedPage({ missing: ['/testcard.lbm'] });
      try {
        await page.waitForSelector('#status', { state: 'visible' });
        await page.setInputFiles('#file', jungle);
        await waitForRuns(page, 1);
        await assertShowsAsSnap(page, jungle);
      } finally {
        await page.close();
        server.close();
      }
    });

    test('a file dropped while the module is on its way stays on the page, and shows after the test card', async () => {
      let release;
      const coming = new Promise((resolve) => { release = resolve; });
      const { server, page } = await servedPage({ held: { '/vgaview.wasm': coming } });
      try {
        // The page's own module has run, and waits for the viewer's.
        await page.evaluate(() => import('./page.js').then(() => true));
        await assertDropKeptOnPage(page, jungle);
        assert.equal(await runs(page), 0);
        release();
        await waitForRuns(page, 2);
        assert.equal(await page.textContent('#name'), 'jungle.lbm');
        await assertShowsAsSnap(page, jungle);
      } finally {
        release();
        await page.close();
        server.close();
      }
    });
  });
});
