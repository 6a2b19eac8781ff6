// The options in the browser's storage: answered on the options screen, they are there and in use
// after a reload; a save the storage refuses ends the run with its message and leaves the old
// options whole.
'use strict';
const assert = require('assert/strict');
const { after, before, test } = require('node:test');
const h = require('./harness.js');

const { PAGE, PROGRAM, DATA } = h;
const DEFAULT_SETTINGS = '10,1,75,1,0\r\n';

// The options screen answered: more points, numbers, items often, specials off.
const ANSWERS = 'seed 3\n0 x y o\n70 Right\n71 Right\n72 Enter\n73 p\n74 o\n75 f\n';
const ANSWERED = '20,0,50,0,0\r\n';
// A two-player match, whose scoreboard shows the options in use (bars or numbers).
const LOOK = 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n';
const LOOK_TICK = 320;

let server;
let browser;

before(async () => {
  server = await h.startServer(PAGE, { 'answers.keys': ANSWERS, 'look.keys': LOOK,
    'blocker.html': '<!doctype html><title>another tab</title>' });
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const settingsOf = (page) => page.evaluate(() => Module.FS.readFile('/data/Defaults.set', { encoding: 'utf8' }));

async function lookAtOptions(page, from = server) {
  await h.openPage(browser, from, [['clock', 'virtual'], ['keys', 'look.keys'],
    ['max-ticks', String(LOOK_TICK)], ['screenshot', String(LOOK_TICK)]], page);
  assert.equal(await h.waitForEnd(page), 3);
  return page.evaluate((tick) => Array.from(grall.screenshots[tick]), LOOK_TICK);
}

test('the options answered are saved, and in use after a reload', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await h.openPage(browser, server, [['clock', 'virtual'], ['keys', 'answers.keys'], ['max-ticks', '90']], page);
  assert.equal(await h.waitForEnd(page), 3, await page.evaluate(() => grall.message));
  assert.equal(await settingsOf(page), ANSWERED);
  assert.equal(h.runDesktop({ program: PROGRAM, data: DATA, keys: ANSWERS, settings: DEFAULT_SETTINGS,
    maxTicks: 90 }).settings.toString('latin1'), ANSWERED);

  const shown = await lookAtOptions(page);
  assert.equal(await settingsOf(page), ANSWERED);
  assert.deepEqual(shown, Array.from(desktopLook(ANSWERED)));
  assert.notDeepEqual(shown, Array.from(desktopLook(DEFAULT_SETTINGS)));
  await context.close();
});

const desktopLook = (settings) => h.runDesktop({ program: PROGRAM, data: DATA, keys: LOOK, settings,
  maxTicks: LOOK_TICK, screenshots: [LOOK_TICK] }).screenshots[LOOK_TICK].indices;

test('a key script and saved options that come before the program\'s memory are read all the same', async () => {
  // The wasm comes last, from the network every time: the key script and the storage answer
  // while it is still on its way.
  const slow = await h.startServer(PAGE, { 'answers.keys': ANSWERS, 'look.keys': LOOK },
    { slow: { 'grall.wasm': 500 } });
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setBypassServiceWorker(true);
  try {
    await h.openPage(browser, slow, [['clock', 'virtual'], ['keys', 'answers.keys'], ['max-ticks', '90']], page);
    assert.equal(await h.waitForEnd(page), 3, await page.evaluate(() => grall.message));
    assert.equal(await settingsOf(page), ANSWERED);
    const shown = await lookAtOptions(page, slow);
    assert.deepEqual(shown, Array.from(desktopLook(ANSWERED)));
  } finally {
    await context.close();
    await slow.close();
  }
});

test('a save the storage refuses fails the run and leaves the old options', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  // The browser's storage refuses every write, as when it is full.
  const refusing = await page.evaluateOnNewDocument(() => {
    IDBObjectStore.prototype.put = function put() {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  });
  await h.openPage(browser, server, [['clock', 'virtual'], ['keys', 'answers.keys'], ['max-ticks', '90']], page);
  assert.equal(await h.waitForEnd(page), 1);
  const message = await page.evaluate(() => grall.message);
  assert.match(message, /^grall: cannot write \/data\/Defaults\.set: .*I\/O error/);
  assert.equal(await page.$eval('#message', (e) => e.textContent), message);

  await page.removeScriptToEvaluateOnNewDocument(refusing.identifier);
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  assert.equal(await settingsOf(page), DEFAULT_SETTINGS);
  await context.close();
});

test('a save under a real quota the storage cannot hold fails the run, in bounded time', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  // A fresh profile's storage for the page's origin, limited to 1000 bytes through the browser's
  // devtools: IndexedDB itself refuses the write as it commits (QuotaExceededError), as a full
  // disk or a full profile would.
  const session = await page.createCDPSession();
  await session.send('Storage.overrideQuotaForOrigin', { origin: new URL(server.url).origin, quotaSize: 1000 });
  await h.openPage(browser, server, [['clock', 'virtual'], ['keys', 'answers.keys'], ['max-ticks', '90']], page);
  assert.equal(await h.waitForEnd(page, 60000), 1, await page.evaluate(() => grall.message));
  const message = await page.evaluate(() => grall.message);
  assert.match(message, /^grall: cannot write \/data\/Defaults\.set: flush failed: I\/O error/);
  assert.equal(await page.$eval('#message', (e) => e.textContent), message);

  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  assert.equal(await settingsOf(page), DEFAULT_SETTINGS);
  await context.close();
});

test('a storage whose opening stays blocked holds the start only a while', async () => {
  const context = await browser.createBrowserContext();
  const blocker = await context.newPage();
  // Another tab holds the storage's database open in an older version and never lets it go, so
  // the page's opening (a newer version) stays blocked.
  await blocker.goto(`${server.url}blocker.html`);
  await blocker.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => { window.held = open.result; resolve(); };
  }));
  const page = await context.newPage();
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '5']], page);
  assert.equal(await h.waitForEnd(page, 60000), 3);
  await context.close();
});

test('a damaged entry in the storage shows the program\'s own line', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  // The stored Defaults.set with no contents, as a storage damaged outside the page leaves it.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const write = open.result.transaction(['FILE_DATA'], 'readwrite');
      write.objectStore('FILE_DATA').put({ timestamp: new Date(), mode: 0o100666 }, '/data/Defaults.set');
      write.oncomplete = () => { open.result.close(); resolve(); };
      write.onerror = () => reject(write.error);
    };
  }));
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '90']], page);
  assert.equal(await h.waitForEnd(page), 1);
  assert.equal(await page.evaluate(() => grall.message),
    'grall: bad Defaults.set in /data: it holds 0 numbers; 5 are needed');
  await context.close();
});
