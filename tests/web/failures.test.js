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
  server = await h.startServer(PAGE, { 'bad.keys': '10 x\n5 x\n' });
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

const USAGE = [
  ['a key script out of order', [['keys', 'bad.keys']],
    /^grall: bad key script bad\.keys:2: .*/],
  ['a key script that is not there', [['keys', 'missing.keys']],
    /^grall: cannot read key script missing\.keys: 404 Not Found$/],
  ['a clock of another kind', [['clock', 'fast']],
    /^grall: --clock expects real or virtual, not 'fast'$/],
  ['a screenshot that is not at a tick', [['screenshot', 'soon']],
    /^bad address: screenshot=soon: a whole number >= 0 is needed$/],
];

for (const [name, pairs, message] of USAGE) {
  test(name, async () => {
    const run = await failedRun(pairs);
    assert.equal(run.status, 2);
    assert.match(run.text, message);
    assert.ok(run.failure);
  });
}
