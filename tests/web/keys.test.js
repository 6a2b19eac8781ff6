// Real key events typed into the page under the real clock: they reach the game as the PC's keys,
// a held key repeats at the PC's pace, the game's keys do nothing else in the page while the
// canvas has the focus and are left alone while it has not, the screenshot key downloads the
// screen, a tab in the background leaves its time out of the clock, and Esc in a match ends the program
// with status 0. The page's record, replayed by the desktop program headless, is the same run.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { after, before, test } = require('node:test');
const h = require('./harness.js');

const { PAGE, PROGRAM, DATA } = h;
const TICK_MS = 65536 / 1193182 * 1000;

let server;
let browser;

before(async () => {
  server = await h.startServer(PAGE);
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const tickOf = (page) => page.evaluate(() => grall.tick);
async function untilTick(page, tick) {
  await page.waitForFunction((t) => grall.tick >= t, { polling: 20, timeout: 120000 }, tick);
}
const canvasPicture = async (page) => (await page.$('#screen')).screenshot({ encoding: 'base64' });

// The record's lines for one key: [tick, name].
function recorded(record) {
  return record.trim().split('\n').slice(1).map((line) => line.split(' ')).map(([t, k]) => [Number(t), k]);
}

// Into a two-player match as the README's key script does, by real keys at about its ticks.
async function intoMatch(page) {
  await h.openPage(browser, server, [['seed', '7'], ['record', '1'], ['digests', '1']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  await page.click('#screen');
  for (const [tick, keys] of [[10, ['x']], [20, ['x']], [120, ['2']], [200, ['q']], [210, ['Enter']],
    [220, ['x']], [240, ['d']], [300, ['ArrowLeft', 'Enter']]]) {
    await untilTick(page, tick);
    const before = await canvasPicture(page);
    for (const key of keys) await page.keyboard.press(key);
    if (tick === 120) {
      // The title gives way to the character select.
      await page.waitForFunction(() => true, { timeout: 1000 });
      await untilTick(page, tick + 5);
      assert.notEqual(await canvasPicture(page), before, 'the canvas changes after a key');
    }
  }
  await untilTick(page, 320);
}

test('keys typed in a match, a held key repeating, Esc ending the program', async () => {
  const page = await browser.newPage();
  await intoMatch(page);

  // Held for two seconds: the key, then its repeats after 500 ms, 10.9 a second.
  const holdFrom = await tickOf(page);
  const walkingRight = await canvasPicture(page);
  await page.keyboard.down('a');
  // The browser's own repeats, which the PC's typematic leaves out.
  for (let i = 0; i < 5; i += 1) await page.keyboard.down('a');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await page.keyboard.up('a');
  await new Promise((resolve) => setTimeout(resolve, 300));

  // Player 1 walked left instead of right meanwhile.
  assert.notEqual(await canvasPicture(page), walkingRight, 'the match goes on in the canvas');

  await page.keyboard.press('Escape');
  assert.equal(await h.waitForEnd(page, 30000), 0);
  const record = await page.evaluate(() => grall.record);
  const keys = recorded(record);
  // The keys as the PC's: the script notation of what reached the buffer.
  assert.deepEqual(keys.slice(0, 9).map(([, k]) => k), ['x', 'x', '2', 'q', 'Enter', 'x', 'd', 'Left', 'Enter']);
  const held = keys.filter(([t, k]) => k === 'a' && t >= holdFrom).map(([t]) => t);
  // 1 + 1 + (2000 - 500) / 91.7 = 18 keys, give or take one for the moments of the key events.
  assert.ok(held.length >= 16 && held.length <= 20, `held 2 s, ${held.length} keys: ${held}`);
  const firstRepeat = (held[1] - held[0]) * TICK_MS;
  assert.ok(firstRepeat > 400 && firstRepeat < 650, `first repeat after ${firstRepeat} ms`);
  const pace = (held[held.length - 1] - held[1]) * TICK_MS / (held.length - 2);
  assert.ok(pace > 80 && pace < 105, `a repeat every ${pace} ms`);
  assert.equal(keys[keys.length - 1][1], 'Esc');

  // The intro's first walk came between the two x, the title's first walker came and went before
  // the 2: the same run headless, at every tick, all the same.
  const digests = await page.evaluate(() => grall.digests);
  const settings = await page.evaluate(() => Array.from(Module.FS.readFile('/data/Defaults.set')));
  const desktop = h.runDesktop({ program: PROGRAM, data: DATA, keys: record, settings: Buffer.from(settings) });
  assert.equal(desktop.status, 0, desktop.stderr);
  const inPage = digests.split('\n');
  const headless = desktop.digests.split('\n');
  const first = inPage.findIndex((line, i) => line !== headless[i]);
  assert.ok(first < 0 && inPage.length === headless.length,
    `the page's run and the headless replay of its record part at line ${first + 1}: ` +
    `page '${inPage[first]}', headless '${headless[first]}'`);
  await page.close();
});

test('the game keys do nothing else while the canvas has the focus, and are not taken without it', async () => {
  const page = await browser.newPage();
  await h.openPage(browser, server, [['seed', '7']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  // Whether the page's default action of each key was kept from it.
  await page.evaluate(() => {
    window.prevented = [];
    window.addEventListener('keydown', (event) => window.prevented.push([event.key, event.defaultPrevented]));
    const input = document.createElement('input');
    input.id = 'other';
    document.body.appendChild(input);
  });
  const keys = ['ArrowDown', 'Space', 'Tab', 'Backspace', 'Enter', 'q', 'F5'];
  await page.focus('#screen');
  for (const key of keys) await page.keyboard.press(key);
  await page.focus('#other');
  for (const key of keys) await page.keyboard.press(key);
  const prevented = await page.evaluate(() => window.prevented);
  assert.deepEqual(prevented.slice(0, keys.length), [['ArrowDown', true], [' ', true], ['Tab', true],
    ['Backspace', true], ['Enter', true], ['q', true], ['F5', false]]);
  assert.ok(prevented.slice(keys.length).every(([, p]) => p === false), JSON.stringify(prevented));
  await page.close();
});

test('F12 and the button download numbered screenshots of the screen', async () => {
  const page = await browser.newPage();
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'grall-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await h.openPage(browser, server, [['seed', '7']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  await page.focus('#screen');
  await page.keyboard.press('F12');
  await page.click('#screenshot');
  await page.waitForFunction(() => grall.downloads.length === 2, { timeout: 10000 });
  const names = ['grall0001.png', 'grall0002.png'];
  assert.deepEqual(await page.evaluate(() => grall.downloads), names);
  // A short note over the picture says so.
  assert.equal(await page.$eval('#picture-note', (e) => (e.hidden ? '' : e.textContent)),
    'screenshot saved: grall0002.png');
  for (const name of names) {
    const file = path.join(downloads, name);
    for (let i = 0; i < 100 && !fs.existsSync(file); i += 1) await new Promise((r) => setTimeout(r, 50));
    const shot = h.readPng(fs.readFileSync(file));
    assert.equal(shot.indices.length, 64000);
    assert.ok(shot.indices.some((v) => v !== 0), `${name} holds a picture`);
  }
  fs.rmSync(downloads, { recursive: true, force: true });
  await page.close();
});

test('a tab in the background leaves its time out of the clock, and comes back without a burst of frames', async () => {
  const page = await browser.newPage();
  await intoMatch(page);
  const [tickBefore, framesBefore] = await page.evaluate(() => [grall.tick, grall.frames]);
  const other = await browser.newPage();
  await other.bringToFront();
  assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await page.bringToFront();
  const [tickAfter, framesAfter] = await page.evaluate(() => [grall.tick, grall.frames]);
  // Three seconds are 55 ticks; the clock stood still but for the moments around the switches.
  assert.ok(tickAfter - tickBefore < 10, `the clock went from ${tickBefore} to ${tickAfter}`);
  assert.ok(framesAfter - framesBefore < 10, `${framesAfter - framesBefore} pictures in the background`);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const [tickLater, framesLater] = await page.evaluate(() => [grall.tick, grall.frames]);
  // A match draws a picture a tick, 18 a second, and the clock goes on at its pace.
  assert.ok(framesLater - framesAfter <= 25, `${framesLater - framesAfter} pictures in the second after`);
  assert.ok(tickLater - tickAfter >= 12 && tickLater - tickAfter <= 24, `${tickLater - tickAfter} ticks in a second`);
  await other.close();
  await page.close();
});
