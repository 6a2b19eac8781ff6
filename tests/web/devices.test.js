// The page's own devices and screens: its on-screen pads on a touch screen play a one-player game
// from the intro by taps alone, the browser's gamepads (faked before the page's scripts) play a
// two-player game, the pause stops the clock, each run is the same headless, the layouts of a
// phone, a tablet and a computer fit their screens, a game over starts the game again and "Play
// again" runs again after a failure. GRALL_LAYOUT_SHOTS=FOLDER keeps the layouts' screenshots.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { after, before, test } = require('node:test');
const h = require('./harness.js');

const { PAGE, PROGRAM, DATA } = h;
const TICK_MS = 65536 / 1193182 * 1000;
const TWO_PLAYERS = 'seed 7\n10 x\n20 x\n120 2\n';

let server;
let browser;

before(async () => {
  server = await h.startServer(PAGE, { 'two.keys': TWO_PLAYERS, 'bad.keys': '10 x\n5 x\n' });
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const PHONE = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const until = (page, tick) => page.waitForFunction((t) => grall.tick >= t, { polling: 20, timeout: 120000 }, tick);
const padScreen = (page) => page.evaluate(() => Module._grall_pad_screen());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The record's keys: [tick, name].
const recorded = (record) => record.trim().split('\n').slice(1).map((line) => line.split(' '))
  .map(([t, k]) => [Number(t), k]);

async function centre(page, control) {
  const box = await (await page.$(`[data-control="${control}"]`)).boundingBox();
  assert.ok(box, `${control} is shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function tap(page, control) {
  const { x, y } = await centre(page, control);
  await page.touchscreen.tap(x, y);
}

// The page's run, replayed headless from its record by the desktop program: the same digests at
// every tick; and the match trace of the replay, which has lines only once a match has begun.
async function sameRunHeadless(page) {
  const [record, digests, settings] = await page.evaluate(() =>
    [grall.record, grall.digests, Array.from(Module.FS.readFile('/data/Defaults.set'))]);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'grall-devices-'));
  for (const name of fs.readdirSync(DATA)) {
    if (/\.spr$/i.test(name)) fs.copyFileSync(path.join(DATA, name), path.join(folder, name));
  }
  fs.writeFileSync(path.join(folder, 'Defaults.set'), Buffer.from(settings));
  fs.writeFileSync(path.join(folder, 'run.keys'), record);
  const run = spawnSync(PROGRAM, ['--data', folder, '--video', 'none', '--keys', path.join(folder, 'run.keys'),
    '--digests', path.join(folder, 'digests.txt'), '--trace', path.join(folder, 'trace.txt')],
  { encoding: 'utf8', timeout: 600000 });
  assert.equal(run.status, 0, run.stderr);
  const headless = fs.readFileSync(path.join(folder, 'digests.txt'), 'utf8').split('\n');
  const trace = fs.readFileSync(path.join(folder, 'trace.txt'), 'utf8');
  fs.rmSync(folder, { recursive: true, force: true });
  const inPage = digests.split('\n');
  const first = inPage.findIndex((line, i) => line !== headless[i]);
  assert.ok(first < 0 && inPage.length === headless.length,
    `the page's run and the headless replay of its record part at line ${first + 1}: ` +
    `page '${inPage[first]}', headless '${headless[first]}'`);
  return { keys: recorded(record), trace };
}

test('taps on the on-screen pad alone play a one-player game from the intro into a match', async () => {
  const page = await browser.newPage();
  await page.setViewport(PHONE);
  await h.openPage(browser, server, [['seed', '7'], ['record', '1'], ['digests', '1']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  assert.ok(await page.evaluate(() => document.body.classList.contains('touch')), 'a touch screen shows the pad');
  assert.equal(await page.$eval('#pad2 .stick', (e) => e.getClientRects().length), 0, 'one pad on a phone');
  // Two keys for the intro, A ("1") on the title, the cursor and Enter at the select, a key to go
  // on, then the walk in the match.
  for (const [tick, control] of [[10, 'p1-a'], [20, 'p1-a'], [120, 'p1-a']]) {
    await until(page, tick);
    await tap(page, control);
  }
  await page.waitForFunction(() => Module._grall_pad_screen() === 6, { polling: 50, timeout: 60000 });
  assert.equal(await page.$eval('[data-control="p1-a"] small', (e) => e.textContent), 'Enter');
  for (const [tick, control] of [[200, 'p1-right'], [210, 'p1-a'], [220, 'p1-a'], [260, 'p1-up'], [270, 'p1-left']]) {
    await until(page, tick);
    await tap(page, control);
  }
  // Two fingers: one holds Right, which repeats as a held key does, while the other taps B.
  await until(page, 290);
  const right = await centre(page, 'p1-right');
  const special = await centre(page, 'p1-b');
  const holdFrom = await page.evaluate(() => grall.tick);
  await page.touchscreen.touchStart(right.x, right.y);
  await sleep(200);
  assert.ok(await page.$eval('[data-control="p1-right"]', (e) => e.classList.contains('pressed')),
    'a held button shows it');
  await sleep(1300);
  await page.touchscreen.touchEnd();
  assert.ok(!(await page.$eval('[data-control="p1-right"]', (e) => e.classList.contains('pressed'))));
  await tap(page, 'p1-b');
  await sleep(300);
  // A tap of Back is a slip of the thumb and types nothing; held for a second it is Esc.
  await tap(page, 'p1-back');
  await sleep(300);
  const back = await centre(page, 'p1-back');
  await page.touchscreen.touchStart(back.x, back.y);
  await sleep(1400);
  await page.touchscreen.touchEnd();
  assert.equal(await h.waitForEnd(page, 30000), 0);
  const { keys, trace } = await sameRunHeadless(page);
  assert.deepEqual(keys.slice(0, 8).map(([, k]) => k), ['1', '1', '1', 'Right', 'Enter', 'Enter', 'Up', 'Left']);
  const held = keys.filter(([t, k]) => k === 'Right' && t >= holdFrom).map(([t]) => t);
  // Held 1.5 s (longer on a busy machine): the press, its first repeat after 500 ms, then one
  // every 92 ms: 12, give or take.
  assert.ok(held.length >= 9 && held.length <= 20, `held 1.5 s, ${held.length} keys: ${held}`);
  const firstRepeat = (held[1] - held[0]) * TICK_MS;
  assert.ok(firstRepeat > 400 && firstRepeat < 650, `first repeat after ${firstRepeat} ms`);
  assert.deepEqual(keys.slice(-2).map(([, k]) => k), ['Space', 'Esc']);
  assert.ok(trace.split('\n').length > 20, 'the taps played into a match');
  await page.close();
});

// Two pads of the standard layout, faked before the page's scripts run; window.press(pad, button,
// down) and window.lean(pad, x, y) move them.
function fakeGamepads() {
  const pad = (index) => ({
    id: `fake pad ${index}`, index, connected: true, mapping: 'standard', timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0],
  });
  window.fakePads = [pad(0), pad(1), null, null];
  Object.defineProperty(Navigator.prototype, 'getGamepads', { value: () => window.fakePads, configurable: true });
  window.press = (index, button, down) => {
    window.fakePads[index].buttons[button] = { pressed: down, touched: down, value: down ? 1 : 0 };
  };
  window.lean = (index, x, y) => { window.fakePads[index].axes = [x, y, 0, 0]; };
}

const A = 0, B = 1, BACK = 8, START = 9, RIGHT = 15;

test('two gamepads join with their first buttons and play a two-player game as the desktop pads do', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(fakeGamepads);
  await h.openPage(browser, server, [['seed', '7'], ['record', '1'], ['digests', '1']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  const push = async (pad, button) => {
    await page.evaluate((p, b) => window.press(p, b, true), pad, button);
    await sleep(120);
    await page.evaluate((p, b) => window.press(p, b, false), pad, button);
    await sleep(60);
  };
  // The browser's second pad presses first: it is player 1's.
  await until(page, 10);
  await push(1, A);
  await until(page, 20);
  await push(0, A);
  assert.deepEqual(await page.evaluate(() => [Module._grall_gamepad_player(0), Module._grall_gamepad_player(1)]), [2, 1]);
  // Start with two pads joined: a two-player game.
  await until(page, 120);
  await push(1, START);
  await page.waitForFunction(() => Module._grall_pad_screen() === 7, { polling: 50, timeout: 60000 });
  for (const [tick, pad, button] of [[200, 1, A], [210, 0, A], [220, 1, B], [240, 1, RIGHT]]) {
    await until(page, tick);
    await push(pad, button);
  }
  // Player 2's stick leans left for a second: Left, repeated as a held key.
  await until(page, 300);
  await page.evaluate(() => window.lean(0, -0.9, 0.1));
  await sleep(1000);
  await page.evaluate(() => window.lean(0, 0, 0));
  await sleep(100);
  await push(0, A);
  await sleep(300);
  // A short press of Back types nothing; Back with Start is Esc at once.
  await push(1, BACK);
  await page.evaluate(() => window.press(1, 8, true));
  await sleep(100);
  await push(1, START);
  await page.evaluate(() => window.press(1, 8, false));
  assert.equal(await h.waitForEnd(page, 30000), 0);
  const { keys, trace } = await sameRunHeadless(page);
  const names = keys.map(([, k]) => k);
  assert.deepEqual(names.slice(0, 7), ['1', '1', '2', 'q', 'Enter', 'e', 'd']);
  const lefts = names.filter((k) => k === 'Left').length;
  // 1 + (1000 - 500) / 92: 6, give or take, and more on a busy machine.
  assert.ok(lefts >= 4 && lefts <= 14, `the stick held a second typed ${lefts} Left`);
  assert.deepEqual(names.slice(-2), ['Enter', 'Esc']);
  assert.ok(trace.split('\n').length > 20, 'the pads played into a match');
  await page.close();
});

test('the pause stops the clock, any key goes on without typing, and the run stays the same headless', async () => {
  const page = await browser.newPage();
  await h.openPage(browser, server, [['seed', '7'], ['record', '1'], ['digests', '1']], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  await page.click('#screen');
  for (const [tick, keys] of [[10, ['x']], [20, ['x']], [120, ['2']], [200, ['q']], [210, ['Enter']],
    [220, ['x']], [240, ['d']]]) {
    await until(page, tick);
    for (const key of keys) await page.keyboard.press(key);
  }
  await until(page, 260);
  // Held into the pause and let go during it, the key repeats neither in the pause nor after it.
  await page.keyboard.down('s');
  await sleep(300);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => grall.paused, { polling: 20, timeout: 10000 });
  // The picture of the moment it paused is painted at the browser's next frame.
  await sleep(300);
  const [tick, frames] = await page.evaluate(() => [grall.tick, grall.frames]);
  await sleep(1500);
  await page.keyboard.up('s');
  assert.deepEqual(await page.evaluate(() => [grall.tick, grall.frames]), [tick, frames], 'nothing moves in a pause');
  assert.match(await page.$eval('#message', (e) => e.textContent), /^Paused/);
  // "paused" is drawn by the page over the picture, never into the game's screen.
  assert.ok(await page.$eval('#paused-banner', (e) => !e.hidden), 'the banner shows in a pause');
  await page.keyboard.press('w');
  await page.waitForFunction(() => !grall.paused, { polling: 20, timeout: 10000 });
  assert.ok(await page.$eval('#paused-banner', (e) => e.hidden), 'the banner goes with the pause');
  await sleep(500);
  assert.ok(await page.evaluate((t) => grall.tick > t, tick), 'the clock goes on');
  // The button pauses and goes on the same.
  await page.click('aside .pause-button');
  await page.waitForFunction(() => grall.paused, { polling: 20, timeout: 10000 });
  const standing = await page.evaluate(() => grall.tick);
  await sleep(800);
  assert.equal(await page.evaluate(() => grall.tick), standing);
  await page.click('aside .pause-button');
  await page.waitForFunction(() => !grall.paused, { polling: 20, timeout: 10000 });
  await page.focus('#screen');
  await page.keyboard.press('Escape');
  assert.equal(await h.waitForEnd(page, 30000), 0);
  const { keys } = await sameRunHeadless(page);
  // The w that went on is not typed; s typed before the pause and not after its release.
  assert.ok(!keys.some(([, k]) => k === 'w'), JSON.stringify(keys));
  assert.ok(keys.filter(([t, k]) => k === 's' && t > tick).length === 0, JSON.stringify(keys));
  await page.close();
});

// Whether each thing is inside the viewport, the page unscrolled, the picture 4:3 and every control
// at least a thumb's size.
async function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const width = window.innerWidth;
    const height = window.innerHeight;
    const inside = (r) => r.left >= -0.5 && r.top >= -0.5 && r.right <= width + 0.5 && r.bottom <= height + 0.5;
    const root = document.scrollingElement;
    if (root.scrollHeight > height + 1 || root.scrollWidth > width + 1) {
      faults.push(`the page scrolls: ${root.scrollWidth}x${root.scrollHeight} in ${width}x${height}`);
    }
    const picture = document.getElementById('screen').getBoundingClientRect();
    if (!inside(picture)) faults.push(`the picture is outside: ${JSON.stringify(picture)}`);
    if (Math.abs(picture.width / picture.height - 4 / 3) > 0.02) faults.push(`the picture is ${picture.width}x${picture.height}`);
    const shown = [...document.querySelectorAll('[data-control]')].filter((e) => e.getClientRects().length);
    for (const element of shown) {
      const r = element.getBoundingClientRect();
      if (!inside(r)) faults.push(`${element.dataset.control} is outside: ${JSON.stringify(r)}`);
      if (r.width < 44 || r.height < 44) faults.push(`${element.dataset.control} is ${r.width}x${r.height}`);
      for (const other of shown) {
        const o = other.getBoundingClientRect();
        if (other !== element && r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom) {
          faults.push(`${element.dataset.control} overlaps ${other.dataset.control}`);
        }
      }
      if (r.left < picture.right && picture.left < r.right && r.top < picture.bottom && picture.top < r.bottom) {
        faults.push(`${element.dataset.control} lies over the picture`);
      }
    }
    return { faults, controls: shown.map((e) => e.dataset.control) };
  });
}

const LAYOUTS = [
  ['phone upright', { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }, [], 10],
  ['phone sideways', { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }, [], 10],
  ['phone sideways, two players', { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
    [['keys', 'two.keys']], 10],
  ['tablet upright', { width: 768, height: 1024, isMobile: true, hasTouch: true, deviceScaleFactor: 1 }, [], 10],
  ['tablet upright, two players', { width: 768, height: 1024, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
    [['keys', 'two.keys']], 20],
  ['tablet sideways, two players', { width: 1024, height: 768, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
    [['keys', 'two.keys']], 20],
  ['computer', { width: 1280, height: 800, deviceScaleFactor: 1 }, [], 0],
];

for (const [name, viewport, pairs, controls] of LAYOUTS) {
  test(`the layout of a ${name} fits its screen`, async () => {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await h.openPage(browser, server, [['seed', '7'], ...pairs], page);
    await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
    if (pairs.length) await page.waitForFunction(() => Module._grall_pad_screen() === 7, { polling: 50, timeout: 60000 });
    await sleep(300);
    const { faults, controls: shown } = await layoutFaults(page);
    assert.deepEqual(faults, []);
    assert.equal(shown.length, controls, shown.join(' '));
    if (process.env.GRALL_LAYOUT_SHOTS) {
      await page.screenshot({ path: path.join(process.env.GRALL_LAYOUT_SHOTS, `${name.replace(/[ ,]+/g, '-')}.png`) });
    }
    await page.close();
  });
}

test('a game over starts the game again from the intro, and "Play again" runs again after a failure', async () => {
  const page = await browser.newPage();
  await h.openPage(browser, server, [], page);
  await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
  await page.click('#screen');
  for (const [tick, keys] of [[10, ['x']], [20, ['x']], [120, ['2']], [200, ['q']], [210, ['Enter']], [220, ['x']]]) {
    await until(page, tick);
    for (const key of keys) await page.keyboard.press(key);
  }
  await until(page, 260);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => grall.runs === 2, { polling: 20, timeout: 30000 });
  assert.equal(await page.evaluate(() => grall.status), undefined);
  // The intro again, from its start.
  await page.waitForFunction(() => grall.tick >= 1 && grall.tick < 100, { polling: 20, timeout: 30000 });

  await page.evaluate(() => { window.sameDocument = true; });
  await h.openPage(browser, server, [['keys', 'bad.keys']], page);
  assert.equal(await h.waitForEnd(page), 2);
  await page.evaluate(() => { window.sameDocument = true; });
  const again = await page.$('aside .again-button');
  assert.ok(await again.isVisible(), 'the button is shown');
  await again.click();
  await page.waitForFunction(() => grall.runs === 2 && grall.status === 2, { polling: 20, timeout: 30000 });
  assert.ok(await page.evaluate(() => window.sameDocument), 'no reload');
  assert.match(await page.$eval('#message', (e) => e.textContent), /^grall: bad key script bad\.keys:2: /);
  await page.close();
});
