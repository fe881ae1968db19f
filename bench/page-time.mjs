// page-time.mjs WEB_DIR PEER_DIR NODE_MODULES CHROMIUM ROUNDS: bench/page-time's measure. The
// pages are served over HTTP/1.1 on 127.0.0.1, the web page under /page/, the peer under
// /peer/: by one server as the files are, and by another that compresses them as a static web
// server does. The first picture is the moment, after the navigation began, when the browser
// painted the picture of either page (its <img elementtiming="picture">, as the Element Timing
// API tells it); for the web page, the moment when the canvas holds the viewer's first run's
// screen too (the page sets its data-runs to 1 right after drawing it).
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { gzipSync } from 'node:zlib';

const [webDir, peerDir, nodeModules, chromiumPath, roundsArgument] = process.argv.slice(2);
const rounds = Number(roundsArgument);
const { chromium } = createRequire(join(nodeModules, 'package.json'))('playwright-core');

const link = { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 };
const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};
const roots = { page: webDir, peer: peerDir };

// gzip, as a static web server compresses text and WebAssembly (not pictures) for a browser
// that takes it; each file compressed once.
const compressible = new Set(['.html', '.js', '.css', '.wasm', '.svg']);
const compressed = new Map();
function gzipped(path, body) {
  if (!compressed.has(path)) compressed.set(path, gzipSync(body, { level: 9 }));
  return compressed.get(path);
}

function serve(compress) {
  const server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url, 'http://host').pathname);
    const [, root, ...rest] = path.split('/');
    try {
      let body = await readFile(join(roots[root], ...rest));
      const headers = { 'content-type': types[extname(path)] ?? 'application/octet-stream' };
      if (compress && compressible.has(extname(path)) && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
        body = gzipped(path, body);
        headers['content-encoding'] = 'gzip';
      }
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
const servers = [await serve(false), await serve(true)];
const [plain, compressing] = servers.map((server) => `http://127.0.0.1:${server.address().port}`);

// Sets window.firstPicture, in milliseconds since the navigation began, when either page
// paints its picture, and window.firstRun when the web page's canvas holds its first run.
function watchForPicture() {
  new PerformanceObserver((entries) => {
    for (const entry of entries.getEntries()) {
      if (entry.identifier === 'picture') window.firstPicture ??= entry.renderTime || entry.loadTime;
    }
  }).observe({ type: 'element', buffered: true });
  new MutationObserver(() => {
    if (document.getElementById('screen')?.dataset.runs === '1') window.firstRun ??= performance.now();
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-runs'] });
}

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run'],
});

// The first picture's time, and the first run's where the page has one.
async function firstPicture(address, run) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', link);
  await page.addInitScript(watchForPicture);
  await page.goto(address);
  await page.waitForFunction((withRun) => window.firstPicture !== undefined && (!withRun || window.firstRun !== undefined),
    run, { timeout: 30_000 });
  const times = await page.evaluate(() => [window.firstPicture, window.firstRun]);
  await context.close();
  return times;
}

const pages = [
  ['the peer page, the PNG in an <img>', `${plain}/peer/peer.html`, false],
  ['the web page, the test card', `${plain}/page/index.html`, true],
  ['the web page, gzip', `${compressing}/page/index.html`, true],
];
const times = pages.map(() => []);
const runTimes = pages.map(() => []);
// One load of each, unmeasured, so that neither pays for the browser's own start.
for (const [, address, run] of pages) await firstPicture(address, run);
for (let round = 0; round < rounds; ++round) {
  for (const [i, [, address, run]] of pages.entries()) {
    const [picture, firstRun] = await firstPicture(address, run);
    times[i].push(picture);
    runTimes[i].push(firstRun);
  }
}
await browser.close();
for (const server of servers) server.close();

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const medians = times.map(median);
console.log(`the load to the first picture, 40 ms and 10 Mbit/s emulated, median of ${rounds} loads each:`);
for (const [i, [what, , run]] of pages.entries()) {
  const ratio = i === 0 ? '' : `, ${(medians[i] / medians[0]).toFixed(2)} times the peer's`;
  const firstRun = run ? `; the viewer's own run on the canvas at ${median(runTimes[i]).toFixed(0)} ms` : '';
  console.log(`  ${what}: ${medians[i].toFixed(0)} ms${ratio}${firstRun}`);
}
