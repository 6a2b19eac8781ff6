// The page as an installed app: its manifest and icons, a favicon that is there, and a service
// worker that keeps the page, so that after the first visit it starts and plays a replay exactly
// with no network, and that a new build's worker replaces the old cache.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { after, before, test } = require('node:test');
const h = require('./harness.js');

const { PAGE, PROGRAM, DATA } = h;
const DEFAULT_SETTINGS = '10,1,75,1,0\r\n';
// The README's two-player match, under the virtual clock.
const MATCH = 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n';
const TICKS = 420;
const RUN = [['clock', 'virtual'], ['keys', 'match.keys'], ['max-ticks', String(TICKS)], ['digests', '1']];

let server;
let browser;

before(async () => {
  server = await h.startServer(PAGE, { 'match.keys': MATCH });
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const cacheNames = (page) => page.evaluate(() => caches.keys());

// Until the service worker controls the page and its cache holds every file of the page, and
// these besides.
async function kept(page, besides = []) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(async (others) => {
    const names = await caches.keys();
    if (names.length !== 1) return false;
    const urls = (await (await caches.open(names[0])).keys()).map((request) => request.url);
    return urls.length >= 12 + others.length && others.every((name) => urls.some((url) => url.endsWith(`/${name}`)));
  }, { polling: 100, timeout: 60000 }, besides);
}

test('the manifest names the game, its own icons at the sizes asked for, and no request goes unanswered', async () => {
  const page = await browser.newPage();
  const missing = [];
  page.on('response', (response) => { if (response.status() >= 400) missing.push(response.url()); });
  await h.openPage(browser, server, [['seed', '7']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  const manifest = JSON.parse(fs.readFileSync(path.join(PAGE, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.name, 'Grall');
  assert.equal(manifest.display, 'standalone');
  assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/);
  for (const size of [192, 512]) {
    const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}`);
    assert.ok(icon, `an icon of ${size}`);
    const png = fs.readFileSync(path.join(PAGE, icon.src));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
  }
  const links = await page.evaluate(() => [...document.querySelectorAll('link[rel~="icon"], link[rel="manifest"]')]
    .map((link) => link.href));
  for (const link of links) {
    const status = await page.evaluate(async (url) => (await fetch(url)).status, link);
    assert.equal(status, 200, link);
  }
  await kept(page);
  assert.deepEqual(missing, []);
  await page.close();
});

test('after the first visit the page starts with no network and plays a replay exactly', async () => {
  // A server of its own, gone after the first visit, and the browser offline besides.
  const own = await h.startServer(PAGE, { 'match.keys': MATCH });
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await h.openPage(browser, own, RUN, page);
  assert.equal(await h.waitForEnd(page), 3);
  await kept(page, ['match.keys']);
  const desktop = h.runDesktop({ program: PROGRAM, data: DATA, keys: MATCH, settings: DEFAULT_SETTINGS,
    maxTicks: TICKS });
  assert.equal(await page.evaluate(() => grall.digests), desktop.digests);

  await own.closeNow();
  await page.setOfflineMode(true);
  await page.reload({ waitUntil: 'load' });
  assert.equal(await h.waitForEnd(page), 3);
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'the worker serves the page');
  assert.equal(await page.evaluate(() => grall.digests), desktop.digests);
  await page.setOfflineMode(false);
  await context.close();
});

test('a new build replaces the cache of the last', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await h.openPage(browser, server, [['seed', '7']], page);
  await kept(page);
  const [first] = await cacheNames(page);
  assert.match(first, /^grall-[0-9.]+-[0-9a-f]{16}$/);
  const worker = fs.readFileSync(path.join(PAGE, 'service-worker.js'), 'utf8');
  server.extra['service-worker.js'] = worker.replace(first, 'grall-next-build');
  try {
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === 'grall-next-build';
    }, { polling: 100, timeout: 60000 });
  } finally {
    delete server.extra['service-worker.js'];
  }
  await context.close();
});
