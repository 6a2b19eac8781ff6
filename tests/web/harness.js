// What the page's tests share: a static server on 127.0.0.1 for the page and the files a test
// serves beside it, Debian's chromium started headless through puppeteer-core, and the runs of
// the desktop program to compare with.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');

// The page, the desktop program its runs are compared with, and the data folder: as run.sh gives
// them, else those of the usual build folders.
const ROOT = path.resolve(__dirname, '..', '..');
const PAGE = path.resolve(process.env.GRALL_PAGE || path.join(ROOT, 'build-web', 'page'));
const PROGRAM = path.resolve(process.env.GRALL_PROGRAM || path.join(ROOT, 'build', 'grall'));
const DATA = path.resolve(process.env.GRALL_DATA || path.join(ROOT, 'build', 'data'));

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
};

// Serves the page's folder, and extra files (name: Buffer or string) beside it; the files named in
// slow (name: milliseconds) come that much later.
function startServer(pageDir, extra = {}, { slow = {} } = {}) {
  const server = http.createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).slice(1) ||
      'index.html';
    if (slow[name]) await new Promise((resolve) => setTimeout(resolve, slow[name]));
    let body = extra[name];
    if (body === undefined) {
      const file = path.join(pageDir, path.normalize(name));
      if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found');
        return;
      }
      body = fs.readFileSync(file);
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(name)] || 'text/plain; charset=utf-8',
      'Cache-Control': 'no-store',
    });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      extra,
      close: () => new Promise((done) => server.close(done)),
      // Gone at once, its open connections too: a page that goes on has no network.
      closeNow: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
    }));
  });
}

function chromiumPath() {
  if (process.env.GRALL_CHROMIUM) return process.env.GRALL_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  return '/usr/bin/chromium';
}

// A fresh profile every time, so that no test sees another's storage unless it reloads itself.
async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'grall-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-dev-shm-usage',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--window-size=1400,900'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args, ignoreDefaultArgs: ['--headless'],
    defaultViewport: { width: 1400, height: 900 }, protocolTimeout: 600000,
  });
  browser.profile = profile;
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens the page with these address parameters (pairs, as a parameter may repeat).
async function openPage(browser, server, pairs, page) {
  page = page || await browser.newPage();
  page.consoleLines = page.consoleLines || [];
  if (!page.listening) {
    page.on('console', (message) => page.consoleLines.push(message.text()));
    page.on('pageerror', (error) => page.consoleLines.push(`page error: ${error.message} ${error.stack}`));
    page.listening = true;
  }
  const query = new URLSearchParams(pairs).toString();
  await page.goto(`${server.url}index.html${query ? '?' + query : ''}`, { waitUntil: 'load' });
  return page;
}

async function waitForEnd(page, timeout = 120000) {
  await page.waitForFunction(() => window.grall && window.grall.status !== undefined,
    { timeout, polling: 100 });
  return page.evaluate(() => window.grall.status);
}

// The desktop program headless: a fresh data folder with the sheets and the given settings.
function runDesktop({ program, data, keys, settings, maxTicks, screenshots = [], seed }) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'grall-desktop-'));
  for (const name of fs.readdirSync(data)) {
    if (/\.spr$/i.test(name)) fs.copyFileSync(path.join(data, name), path.join(folder, name));
  }
  fs.writeFileSync(path.join(folder, 'Defaults.set'), settings);
  const keysFile = path.join(folder, 'run.keys');
  fs.writeFileSync(keysFile, keys);
  const args = ['--data', folder, '--video', 'none', '--keys', keysFile,
    '--digests', path.join(folder, 'digests.txt')];
  if (seed !== undefined) args.push('--seed', String(seed));
  if (maxTicks !== undefined) args.push('--max-ticks', String(maxTicks));
  for (const tick of screenshots) args.push('--screenshot', `${tick}=${path.join(folder, `${tick}.png`)}`);
  const run = spawnSync(program, args, { encoding: 'utf8', timeout: 600000 });
  const result = {
    status: run.status,
    stderr: run.stderr,
    digests: fs.readFileSync(path.join(folder, 'digests.txt'), 'utf8'),
    settings: fs.readFileSync(path.join(folder, 'Defaults.set')),
    screenshots: {},
  };
  for (const tick of screenshots) {
    result.screenshots[tick] = readPng(fs.readFileSync(path.join(folder, `${tick}.png`)));
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return result;
}

// A palette PNG of the desktop (libpng, compressed): its indices and its 6-bit levels.
function readPng(bytes) {
  const zlib = require('zlib');
  let at = 8;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR' && (body[8] !== 8 || body[9] !== 3 || body[12] !== 0)) {
      throw new Error('not an 8-bit palette PNG without interlace');
    }
    if (type === 'PLTE') palette = body;
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(data));
  const width = 320;
  const height = 200;
  const indices = new Uint8Array(width * height);
  let previous = new Uint8Array(width);
  for (let y = 0; y < height; y += 1) {
    const filter = rows[y * (width + 1)];
    const line = Uint8Array.from(rows.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x += 1) {
      const left = x > 0 ? line[x - 1] : 0;
      const up = previous[x];
      const upLeft = x > 0 ? previous[x - 1] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      line[x] = (line[x] + add) & 255;
    }
    indices.set(line, y * width);
    previous = line;
  }
  return { indices, levels: Uint8Array.from(palette, (v) => v >> 2) };
}

module.exports = { ROOT, PAGE, PROGRAM, DATA, startServer, launchBrowser, openPage, waitForEnd, runDesktop, readPng };
