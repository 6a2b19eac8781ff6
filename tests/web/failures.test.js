// A run that fails shows its one line on the page, as the desktop writes it on standard error,
// and ends with the desktop's status.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { after, before, test } = require('node:test');
const h = require('./harness.js');

const { PAGE } = h;

let server;
let browser;

before(async () => {
  server = await h.startServer(PAGE, { 'bad.keys': '10 x\n5 x\n', 'evil.keys': '0 x\n' });
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function failedRun(pairs, prepare) {
  const page = await browser.newPage();
  if (prepare) await prepare(page);
  await h.openPage(browser, server, pairs, page);
  const status = await h.waitForEnd(page);
  const shown = await page.$eval('#message', (e) => ({ text: e.textContent, failure: e.classList.contains('failure') }));
  await page.close();
  return { status, ...shown };
}

test('a damaged sheet', async () => {
  // The data package with the length word of BIGLUMP.SPR, the intro's first sheet, made too large.
  const script = fs.readFileSync(path.join(PAGE, 'grall.js'), 'latin1');
  const entry = /"filename":"\/pack\/BIGLUMP\.SPR","start":(\d+)/.exec(script);
  assert.ok(entry, 'BIGLUMP.SPR is in the data package');
  const damaged = Buffer.from(fs.readFileSync(path.join(PAGE, 'grall.data')));
  damaged[Number(entry[1]) + 5] = 0xff;
  damaged[Number(entry[1]) + 6] = 0xff;
  const run = await failedRun([['clock', 'virtual']], async (page) => {
    // The damaged package must come from the network, never from the page's offline cache.
    await page.setBypassServiceWorker(true);
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().endsWith('/grall.data')) {
        request.respond({ status: 200, contentType: 'application/octet-stream', body: damaged });
      } else {
        request.continue();
      }
    });
  });
  assert.equal(run.status, 1);
  assert.match(run.text, /^grall: bad sprite sheet BIGLUMP\.SPR in \/data: its length word asks for 65535 bytes of data, but \d+ follow the header$/);
  assert.ok(run.failure);
});

// A wasm that cannot be had ends the run with its line; one sent under another type than
// application/wasm, as some servers send it, still plays.
test('a damaged wasm, one that is not there, and one sent under another type', async () => {
  const wasm = fs.readFileSync(path.join(PAGE, 'grall.wasm'));
  for (const [respond, status, message] of [
    [{ status: 200, contentType: 'application/wasm', body: Buffer.from('not a wasm') }, 1,
      /^grall: cannot load grall\.wasm: .*expected magic word/],
    [{ status: 404, contentType: 'text/plain', body: 'not found' }, 1,
      /^grall: cannot load grall\.wasm: 404 Not Found$/],
    [{ status: 200, contentType: 'application/octet-stream', body: wasm }, 3,
      /^Stopped at tick 50 \(max-ticks\)\.$/],
  ]) {
    const run = await failedRun([['clock', 'virtual'], ['max-ticks', '50']], async (page) => {
      await page.setBypassServiceWorker(true);
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.url().endsWith('/grall.wasm')) request.respond(respond);
        else request.continue();
      });
    });
    assert.equal(run.status, status, run.text);
    assert.match(run.text, message);
    assert.equal(run.failure, status === 1);
  }
});

// The whole line, as it is.
const exactly = (line) => new RegExp(`^${line.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
const NOT_BESIDE = ': only the name of a file beside the page is taken (no folder, no address)';

const USAGE = [
  ['a key script out of order', [['keys', 'bad.keys']],
    /^grall: bad key script bad\.keys:2: .*/],
  ['a key script that is not there', [['keys', 'missing.keys']],
    /^grall: cannot read key script missing\.keys: 404 Not Found$/],
  ['a clock of another kind', [['clock', 'fast']],
    /^grall: --clock expects real or virtual, not 'fast'$/],
  ['a screenshot that is not at a tick', [['screenshot', 'soon']],
    /^bad address: screenshot=soon: a whole number >= 0 is needed$/],
  // A key script is a plain name of a file beside the page: nothing else is fetched.
  ['a key script in another folder', [['keys', '/data/..\\evil.keys']],
    exactly(`grall: cannot read key script /data/..\\evil.keys${NOT_BESIDE}`)],
  ['a key script of another site', [['keys', 'http://127.0.0.1:1/evil.keys']],
    exactly(`grall: cannot read key script http://127.0.0.1:1/evil.keys${NOT_BESIDE}`)],
  ['a key script named ..', [['keys', '..']], exactly(`grall: cannot read key script ..${NOT_BESIDE}`)],
  ['a key script as a data: address', [['keys', 'data:,0 x']],
    exactly('grall: cannot read key script data:,0 x: 404 Not Found')],
  ['a key script whose name holds controls', [['keys', '\x1b[31mx\x07.keys']],
    exactly(`grall: cannot read key script \\x1b[31mx\\x07.keys${NOT_BESIDE}`)],
  ['a key script whose name turns the line', [['keys', 'x\u202e.keys']],
    exactly('grall: cannot read key script x\\u202e.keys: 404 Not Found')],
  // The program takes its options as C strings: a NUL would cut the value short.
  ['a NUL in the seed', [['seed', '1\x002']], exactly('bad address: seed=1\\x002: a NUL is no part of any value')],
  ['a NUL in max-ticks', [['max-ticks', '5\x00000']],
    exactly('bad address: max-ticks=5\\x00000: a NUL is no part of any value')],
];

test('a key script from another folder is never kept in the storage', async () => {
  const page = await browser.newPage();
  await h.openPage(browser, server, [['clock', 'virtual'], ['keys', '/data/..\\evil.keys'], ['max-ticks', '5']], page);
  assert.equal(await h.waitForEnd(page), 2);
  await h.openPage(browser, server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  assert.deepEqual(await page.evaluate(() => Module.FS.readdir('/data').filter((name) => name.includes('evil'))), []);
  await page.close();
});

for (const [name, pairs, message] of USAGE) {
  test(name, async () => {
    const run = await failedRun(pairs);
    assert.equal(run.status, 2);
    assert.match(run.text, message);
    assert.ok(run.failure);
  });
}
