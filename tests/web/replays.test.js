// The page in Debian's headless chromium: the golden replays and key scripts run in the page
// with the virtual clock give the desktop's pictures, palettes, statuses and saved options.
//
//   GRALL_PAGE=build-web/page GRALL_PROGRAM=build/grall GRALL_DATA=build/data node --test tests/web
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

const { ROOT, PAGE, PROGRAM, DATA } = h;
const REPLAYS = path.join(ROOT, 'tests', 'replays');
const DEFAULT_SETTINGS = '10,1,75,1,0\r\n';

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

// The options the page's storage holds before the run, written as the program would find them.
async function storeSettings(page, settings) {
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  await page.evaluate((text) => new Promise((resolve, reject) => {
    Module.FS.writeFile('/data/Defaults.set', text);
    Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve()));
  }), settings);
}

async function savedSettings(page) {
  return page.evaluate(() => Module.FS.readFile('/data/Defaults.set', { encoding: 'utf8' }));
}

// Runs a key script in the page; the script is served beside the page as NAME.keys.
async function runInPage({ name, keys, settings = DEFAULT_SETTINGS, maxTicks, screenshots = [], seed }) {
  const page = await browser.newPage();
  await storeSettings(page, settings);
  server.extra[`${name}.keys`] = keys;
  const pairs = [['clock', 'virtual'], ['keys', `${name}.keys`], ['digests', '1']];
  if (seed !== undefined) pairs.push(['seed', String(seed)]);
  if (maxTicks !== undefined) pairs.push(['max-ticks', String(maxTicks)]);
  for (const tick of screenshots) pairs.push(['screenshot', String(tick)]);
  await h.openPage(browser, server, pairs, page);
  const status = await h.waitForEnd(page);
  const result = await page.evaluate(() => ({
    message: grall.message,
    digests: grall.digests,
    screenshots: Object.fromEntries(Object.entries(grall.screenshots).map(([t, v]) => [t, Array.from(v)])),
    palettes: Object.fromEntries(Object.entries(grall.screenshotPalettes).map(([t, v]) => [t, Array.from(v)])),
  }));
  result.status = status;
  result.settings = await savedSettings(page);
  result.console = page.consoleLines;
  await page.close();
  return result;
}

// The first line where two digest files differ, for a readable failure.
function firstDifference(actual, expected) {
  const a = (actual || '').split('\n');
  const e = expected.split('\n');
  for (let i = 0; i < Math.max(a.length, e.length); i += 1) {
    if (a[i] !== e[i]) return `line ${i + 1}: page '${a[i]}', desktop '${e[i]}'`;
  }
  return '';
}

describe('golden replays in the page', () => {
  const names = fs.readdirSync(REPLAYS).filter((n) => fs.existsSync(path.join(REPLAYS, n, 'keys'))).sort();
  for (const name of names) {
    test(name, async () => {
      const folder = path.join(REPLAYS, name);
      const maxTicksFile = path.join(folder, 'max-ticks');
      const run = await runInPage({
        name,
        keys: fs.readFileSync(path.join(folder, 'keys'), 'utf8'),
        settings: fs.readFileSync(path.join(folder, 'Defaults.set'), 'latin1'),
        maxTicks: fs.existsSync(maxTicksFile) ? fs.readFileSync(maxTicksFile, 'utf8').trim() : undefined,
      });
      const expected = (file) => fs.readFileSync(path.join(folder, 'expected', file), 'latin1');
      assert.equal(`${run.status}\n`, expected('status'), run.message);
      assert.equal(firstDifference(run.digests, expected('digests.txt')), '');
      assert.equal(run.settings, expected('Defaults.set'));
    });
  }
});

// Key scripts whose screenshots are compared with the desktop's headless --screenshot.
const SCRIPTS = {
  // The README's example: a two-player match.
  'readme-match': {
    keys: 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n600 Esc\n',
    screenshots: [30, 120, 205, 320, 450, 599],
  },
  'one-player': {
    keys: 'seed 21\n10 x\n300 x\n500 1\n700 Right Right\n712 Enter\n760 x\n763 Right\n781 Down\n801 Left Space\n900 Esc\n',
    screenshots: [505, 712, 770, 800, 850],
  },
  options: {
    keys: 'seed 3\n0 x y o\n70 Right\n71 Right\n72 Enter\n73 p\n74 o\n75 f\n90 x\n',
    screenshots: [69, 71, 73, 74, 76, 100],
    maxTicks: 120,
  },
  // Player 1 types an unlock code in the character select of a two-player game.
  'select-code': {
    keys: 'seed 1\n0 x y 2\n68 1\n69 Q U O X\n70 1\n72 Enter\n90 x\n',
    screenshots: [69, 71, 73, 95, 130],
    maxTicks: 140,
  },
};

describe('screenshots of the page and of the desktop', () => {
  for (const [name, script] of Object.entries(SCRIPTS)) {
    test(name, async () => {
      const desktop = h.runDesktop({
        program: PROGRAM, data: DATA, keys: script.keys, settings: DEFAULT_SETTINGS,
        maxTicks: script.maxTicks, screenshots: script.screenshots,
      });
      const run = await runInPage({ name, keys: script.keys, maxTicks: script.maxTicks,
        screenshots: script.screenshots });
      assert.equal(run.status, desktop.status, run.message);
      for (const tick of script.screenshots) {
        assert.ok(run.screenshots[tick], `no screenshot at tick ${tick}`);
        assert.deepEqual(run.screenshots[tick], Array.from(desktop.screenshots[tick].indices), `tick ${tick}`);
        assert.deepEqual(run.palettes[tick], Array.from(desktop.screenshots[tick].levels), `palette at ${tick}`);
      }
      assert.equal(firstDifference(run.digests, desktop.digests), '');
      assert.equal(run.settings, desktop.settings.toString('latin1'));
    });
  }
});
