// The web page in Debian's chromium, driven by playwright-core: each screen that it shows is
// the one that vgaview-snap writes for the same file, its explanation the lines that
// vgaview-explain prints, and it fetches nothing but its own files.
//
// Environment: VGAVIEW_WEB_DIR (build/web), VGAVIEW_SNAP, VGAVIEW_EXPLAIN, VGAVIEW_SOURCE_DIR
// and VGAVIEW_NODE_MODULES (where npm ci put playwright-core).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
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

// The page's files over HTTP on 127.0.0.1, on a free port.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
function serve(dir, served) {
  const server = createServer(async (request, response) => {
    served.push(request.url);
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://host').pathname));
    try {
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

// The screen that vgaview-snap writes for the file, run on its name in its own folder as the
// page runs the viewer on it: red, green, blue of each pixel from the PNG's palette.
function snapScreen(file, scratch) {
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

describe('the web page', () => {
  let server;
  let origin;
  let browser;
  let page;
  let scratch;
  const requests = [];
  const served = [];
  const problems = [];

  const runs = () => page.$eval('#screen', (canvas) => Number(canvas.dataset.runs));
  const waitForRuns = (count, timeout = runTimeout) =>
    page.waitForFunction((n) => document.getElementById('screen').dataset.runs === String(n), count, { timeout });

  // The canvas's pixels, red, green and blue, each pixel's alpha checked on the way.
  async function canvasScreen() {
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

  async function assertShowsAsSnap(file) {
    const expected = snapScreen(file, scratch);
    const shown = await canvasScreen();
    for (let i = 0; i < width * height; ++i) {
      if (shown.compare(expected, i * 3, i * 3 + 3, i * 3, i * 3 + 3) !== 0) {
        assert.fail(`${basename(file)}: pixel (${i % width}, ${Math.floor(i / width)}) is ` +
          `${[...shown.subarray(i * 3, i * 3 + 3)]}, vgaview-snap has ${[...expected.subarray(i * 3, i * 3 + 3)]}`);
      }
    }
  }

  async function assertExplainedAsHosted(file) {
    const shown = (await page.textContent('#explain')).split('\n');
    assert.deepEqual(shown, explainedLines(file), basename(file));
  }

  async function choose(file) {
    const before = await runs();
    await page.setInputFiles('#file', file);
    await waitForRuns(before + 1);
    assert.equal(await page.textContent('#name'), basename(file));
    assert.match(await page.getAttribute('#screen', 'aria-label'), new RegExp(basename(file).replace(/\W/g, '\\$&')));
  }

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'vgaview-web-'));
    server = await serve(webDir, served);
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
      executablePath: onPath('chromium'),
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run'],
    });
    page = await browser.newPage();
    page.on('request', (request) => requests.push(request.url()));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    page.on('pageerror', (error) => problems.push(error.message));
    // Counts every read of a file too large for the viewer.
    await page.addInitScript(() => {
      window.largeReads = 0;
      for (const method of ['arrayBuffer', 'text', 'stream', 'slice', 'bytes']) {
        const original = Blob.prototype[method];
        if (!original) continue;
        Blob.prototype[method] = function (...args) {
          if (this.size > 64000) window.largeReads += 1;
          return original.apply(this, args);
        };
      }
    });
    await page.goto(`${origin}/index.html`);
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('opens on the test card, with its explanation', async () => {
    await waitForRuns(1);
    const testcard = join(sourceDir, 'samples', 'testcard.lbm');
    await assertShowsAsSnap(testcard);
    await assertExplainedAsHosted(testcard);
    assert.equal(await page.textContent('#name'), 'testcard.lbm');
  });

  test('each picture of tests/pictures shows as vgaview-snap shows it, explained as vgaview-explain tells it', async () => {
    const pictures = ['jungle.lbm', 'badguy.lbm', 'jungle-pbm.lbm', 'badguy-pbm.lbm', 'lifepowerup.00.ilbm',
      'surfacetest.lbm'];
    for (const picture of pictures) {
      await choose(join(picturesDir, picture));
      await assertShowsAsSnap(join(picturesDir, picture));
      await assertExplainedAsHosted(join(picturesDir, picture));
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
      ['a name of 80 characters, the longest that fits', `${'n'.repeat(76)}.lbm`, jungle],
      ['a name of 81 characters, too long', `${'n'.repeat(77)}.lbm`, jungle],
      ['an empty file', 'empty.lbm', Buffer.alloc(0)],
      ['a name that is not ASCII', 'grün bild.lbm', jungle],
      ['a name with a carriage return, which no command tail holds', 'cr\rname.lbm', jungle],
    ];
    for (const [what, name, bytes] of cases) {
      const file = join(scratch, name);
      writeFileSync(file, bytes);
      await t.test(what, async () => {
        await choose(file);
        await assertShowsAsSnap(file);
        await assertExplainedAsHosted(file);
      });
    }
  });

  test('a dropped file of 4 GiB is refused unread at once, and the next file shows', async () => {
    const huge = join(scratch, 'huge.lbm');
    writeFileSync(huge, '');
    truncateSync(huge, 4 * 1024 ** 3);
    // The file reaches the page as a dropped one: taken from disk by a file input of the
    // test's own, then dropped on the page.
    await page.evaluate(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', id: 'to-drop', hidden: true });
      document.body.append(input);
    });
    await page.setInputFiles('#to-drop', huge);
    const before = await runs();
    const start = Date.now();
    await page.evaluate(() => {
      const dropped = new DataTransfer();
      dropped.items.add(document.getElementById('to-drop').files[0]);
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
    });
    await waitForRuns(before + 1, 1000);
    assert.ok(Date.now() - start < 1000, 'black within a second');
    await page.evaluate(() => document.getElementById('to-drop').remove());
    assert.equal(await page.evaluate(() => window.largeReads), 0, 'reads of the large file');
    assert.ok((await canvasScreen()).every((component) => component === 0), 'the screen is black');
    await assertShowsAsSnap(huge);
    await assertExplainedAsHosted(huge);

    await choose(join(picturesDir, 'badguy.lbm'));
    await assertShowsAsSnap(join(picturesDir, 'badguy.lbm'));
  });

  test('the file input has a label and takes the keyboard', async () => {
    assert.equal(await page.getByLabel('Choose a picture file').getAttribute('id'), 'file');
    await page.focus('body');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'file');
  });

  test('the page asked for nothing but its own files, and reported no error', () => {
    assert.ok(requests.length > 0);
    for (const url of [...requests, ...served.map((path) => origin + path)]) {
      const { origin: from, pathname } = new URL(url);
      assert.equal(from, origin, url);
      assert.ok(existsSync(join(webDir, pathname)), `${url} is one of the page's files`);
    }
    assert.deepEqual(problems, []);
  });
});
