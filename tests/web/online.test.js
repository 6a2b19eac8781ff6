// Online play in the page, through grall-relay on loopback: a page hosts and the desktop program
// joins, the desktop hosts and a page joins, and two pages (each in a browser of its own, on the
// relay's IPv6 WebSocket at ::1) play with each other. Each is the golden two-player series, its
// keys split between the two sides as tests/online/online_test.py splits them: both sides'
// per-tick digests and recorded keys must agree, and equal the one-process run of the series.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

const { ROOT, PAGE, PROGRAM, DATA } = h;
const RELAY = path.resolve(process.env.GRALL_RELAY || path.join(path.dirname(PROGRAM), 'grall-relay'));
const SERIES = path.join(ROOT, 'tests', 'replays', 'two-player-series-hidden-characters');
const SESSION_LIMIT = 120000;
// Player 2's own keys; the rest (player 1's, the menus') are the host's to type.
const PLAYER2_KEYS = new Set(['Right', 'Left', 'Up', 'Down', 'Enter', 'Space', 'Backspace', '9', 'm', 'M']);

let server;
let browsers = [];
let relay;

// The host's and the joiner's key scripts from one two-player script.
function splitScript(text) {
  const host = [];
  const joiner = [];
  for (const line of text.split('\n')) {
    const words = line.trim().split(/\s+/).filter(Boolean);
    if (!words.length || words[0].startsWith('#')) continue;
    if (words[0] === 'seed') {
      host.push(line.trim());
      continue;
    }
    const [tick, ...keys] = words;
    const mine = keys.filter((k) => !PLAYER2_KEYS.has(k));
    const theirs = keys.filter((k) => PLAYER2_KEYS.has(k));
    if (mine.length) host.push(`${tick} ${mine.join(' ')}`);
    if (theirs.length) joiner.push(`${tick} ${theirs.join(' ')}`);
  }
  return { host: `${host.join('\n')}\n`, joiner: `${joiner.join('\n')}\n` };
}

const keyLines = (recording) => recording.split('\n').filter((l) => l && !l.startsWith('#'));

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// grall-relay on 127.0.0.1 (ENet and WebSocket) and ::1 (WebSocket), one port for all.
async function startRelay() {
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const port = await freePort();
    const child = spawn(RELAY, ['--listen', `127.0.0.1:${port}`, '--listen', `[::1]:${port}`],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    const started = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), 20000);
      child.stderr.on('data', (chunk) => {
        log += chunk;
        if ((log.match(/listening on/g) || []).length >= 2) {
          clearTimeout(timer);
          resolve(true);
        }
      });
      child.on('exit', () => {
        clearTimeout(timer);
        resolve(false);
      });
    });
    if (started) {
      child.log = () => log;
      child.port = port;
      return child;
    }
    child.kill('SIGKILL');
  }
  throw new Error('grall-relay did not start');
}

before(async () => {
  server = await h.startServer(PAGE);
  relay = await startRelay();
});

after(async () => {
  for (const browser of browsers) await browser.close();
  if (server) await server.close();
  if (relay) relay.kill('SIGTERM');
});

async function newBrowser() {
  const browser = await h.launchBrowser();
  browsers.push(browser);
  return browser;
}

// The options the page's storage holds, written before the page plays with them.
async function storeSettings(page, settings) {
  await h.openPage(page.browser(), server, [['clock', 'virtual'], ['max-ticks', '0']], page);
  await h.waitForEnd(page);
  await page.evaluate((text) => new Promise((resolve, reject) => {
    Module.FS.writeFile('/data/Defaults.set', text);
    Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve()));
  }), settings);
}

// A page as one side of the session: its keys served beside it, digests and record asked for.
async function openSide(browser, name, keys, settings, sessionPairs) {
  const page = await browser.newPage();
  if (settings !== undefined) await storeSettings(page, settings);
  server.extra[`${name}.keys`] = keys;
  await h.openPage(browser, server, [['clock', 'virtual'], ['keys', `${name}.keys`],
    ['digests', '1'], ['record', '1'], ...sessionPairs], page);
  return page;
}

async function pageResult(page) {
  const status = await h.waitForEnd(page, SESSION_LIMIT);
  return page.evaluate((s) => ({
    status: s, digests: grall.digests, record: grall.record, message: grall.message,
    player: grall.player, room: grall.room, link: grall.link,
  }), status);
}

async function roomOf(page) {
  await page.waitForFunction(() => window.grall.room !== undefined || window.grall.status !== undefined,
    { timeout: 30000, polling: 50 });
  const room = await page.evaluate(() => window.grall.room);
  assert.ok(room, `the page opened no room: ${await page.evaluate(() => grall.message)}`);
  return room;
}

// The version the page's handshake names: the desktop side names the same, so that a page and a
// program built at different commits still play (the handshake refuses two versions).
function pageVersion() {
  const found = /grall [0-9.]+ \(commit [0-9a-f]+(-modified)?\)/.exec(
    fs.readFileSync(path.join(PAGE, 'grall.wasm'), 'latin1'));
  return found ? found[0] : undefined;
}

// The desktop program headless as one side.
function desktopSide(name, keys, settings, sessionOptions) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `grall-online-${name}-`));
  for (const file of fs.readdirSync(DATA)) {
    if (/\.spr$/i.test(file)) fs.copyFileSync(path.join(DATA, file), path.join(folder, file));
  }
  fs.writeFileSync(path.join(folder, 'Defaults.set'), settings);
  fs.writeFileSync(path.join(folder, 'side.keys'), keys);
  const child = spawn(PROGRAM, ['--data', folder, '--video', 'none', '--keys', path.join(folder, 'side.keys'),
    '--digests', path.join(folder, 'digests.txt'), '--record', path.join(folder, 'record.keys'),
    ...sessionOptions], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...(pageVersion() ? { GRALL_FAKE_VERSION: pageVersion() } : {}) },
  });
  child.out = '';
  child.err = '';
  child.stdout.on('data', (chunk) => { child.out += chunk; });
  child.stderr.on('data', (chunk) => { child.err += chunk; });
  child.ended = new Promise((resolve) => child.on('exit', (status) => resolve(status)));
  child.result = async () => {
    const timer = setTimeout(() => child.kill('SIGKILL'), SESSION_LIMIT);
    const status = await child.ended;
    clearTimeout(timer);
    const read = (file) => (fs.existsSync(path.join(folder, file)) ? fs.readFileSync(path.join(folder, file), 'utf8') : '');
    const result = { status, digests: read('digests.txt'), record: read('record.keys'), out: child.out, err: child.err };
    fs.rmSync(folder, { recursive: true, force: true });
    return result;
  };
  child.room = async () => {
    for (let i = 0; i < 600; i += 1) {
      const found = /^grall: room ([A-Z0-9]{6}) at /m.exec(child.out);
      if (found) return found[1];
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`the desktop host opened no room: ${child.err}`);
  };
  return child;
}

function series() {
  const keys = fs.readFileSync(path.join(SERIES, 'keys'), 'utf8');
  const settings = fs.readFileSync(path.join(SERIES, 'Defaults.set'), 'latin1');
  const golden = h.runDesktop({ program: PROGRAM, data: DATA, keys, settings });
  assert.equal(golden.status, 0, golden.stderr);
  return { split: splitScript(keys), settings, golden };
}

function checkSession(host, joiner, golden) {
  assert.equal(host.status, 0, `the host: ${host.message || host.err}`);
  assert.equal(joiner.status, 0, `the joiner: ${joiner.message || joiner.err}`);
  assert.equal(host.digests, joiner.digests, 'the two sides\' digests differ');
  assert.equal(host.digests, golden.digests, 'the session\'s digests are not the one-process run\'s');
  assert.deepEqual(keyLines(host.record), keyLines(joiner.record), 'the two sides recorded other keys');
}

describe('online play in the page through grall-relay', () => {
  test('a page hosts, the desktop joins', async () => {
    const { split, settings, golden } = series();
    const browser = await newBrowser();
    const page = await openSide(browser, 'page-host', split.host, settings,
      [['relay', `127.0.0.1:${relay.port}`], ['host', '']]);
    const room = await roomOf(page);
    // While it waits the page shows the waiting picture, and its title the room.
    await page.waitForFunction(() => window.grall.firstPicture !== undefined, { timeout: 30000, polling: 50 });
    assert.match(await page.title(), new RegExp(`room ${room} - waiting for a player - Esc cancels`));
    if (process.env.GRALL_KEEP_PICTURES) {
      await page.screenshot({ path: path.join(process.env.GRALL_KEEP_PICTURES, 'page-waiting.png') });
    }
    const joiner = desktopSide('joiner', split.joiner, '20,1,150,0,0\r\n',
      ['--join', `${room}@127.0.0.1:${relay.port}`]);
    const [host, desktop] = await Promise.all([pageResult(page), joiner.result()]);
    checkSession(host, desktop, golden);
    assert.equal(host.player, 1);
    assert.equal(host.link, `${server.url}index.html?relay=127.0.0.1%3A${relay.port}&join=${room}`);
    await page.close();
  });

  test('a page hosts, the desktop joins through a bad network (relay.py)', async () => {
    const { split, settings, golden } = series();
    const page = await openSide(await newBrowser(), 'lossy-host', split.host, settings,
      [['relay', `127.0.0.1:${relay.port}`], ['host', '']]);
    const room = await roomOf(page);
    const network = spawn('python3', [path.join(ROOT, 'tests', 'online', 'relay.py'), '--to',
      `127.0.0.1:${relay.port}`, '--delay', '100', '--jitter', '30', '--loss', '0.10'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
    try {
      const port = await new Promise((resolve, reject) => {
        network.stdout.once('data', (chunk) => resolve(String(chunk).trim().split(':')[1]));
        network.on('exit', () => reject(new Error('relay.py ended')));
      });
      const joiner = desktopSide('lossy-joiner', split.joiner, settings,
        ['--join', `${room}@127.0.0.1:${port}`]);
      const [host, desktop] = await Promise.all([pageResult(page), joiner.result()]);
      checkSession(host, desktop, golden);
    } finally {
      network.kill('SIGTERM');
    }
    await page.close();
  });

  test('the desktop hosts, a page joins', async () => {
    const { split, settings, golden } = series();
    const desktop = desktopSide('host', split.host, settings,
      ['--host', '--relay', `127.0.0.1:${relay.port}`]);
    const room = await desktop.room();
    const browser = await newBrowser();
    const page = await openSide(browser, 'page-joiner', split.joiner, undefined,
      [['relay', `127.0.0.1:${relay.port}`], ['join', room.toLowerCase()]]);
    const [joiner, host] = await Promise.all([pageResult(page), desktop.result()]);
    checkSession(host, joiner, golden);
    assert.equal(joiner.player, 2);
    await page.close();
  });

  test('a page hosts, a page joins, over IPv6 on ::1', async () => {
    const { split, settings, golden } = series();
    const relayAt = `[::1]:${relay.port}`;
    const hostPage = await openSide(await newBrowser(), 'pages-host', split.host, settings,
      [['relay', relayAt], ['host', '']]);
    const room = await roomOf(hostPage);
    const joinPage = await openSide(await newBrowser(), 'pages-joiner', split.joiner, undefined,
      [['relay', relayAt], ['join', room]]);
    const [host, joiner] = await Promise.all([pageResult(hostPage), pageResult(joinPage)]);
    checkSession(host, joiner, golden);
    assert.deepEqual([host.player, joiner.player], [1, 2]);
  });

  test('a page whose tab is closed says goodbye: the desktop ends normally', async () => {
    const desktop = desktopSide('goodbye-host', '0 x y 2\n68 q\n76 Space\n', '10,1,75,1,0\r\n',
      ['--host', '--relay', `127.0.0.1:${relay.port}`, '--clock', 'real']);
    const room = await desktop.room();
    const page = await openSide(await newBrowser(), 'goodbye-joiner', '70 Enter\n', undefined,
      [['relay', `127.0.0.1:${relay.port}`], ['join', room]]);
    await page.waitForFunction(() => window.grall.player === 2 && window.grall.tick > 100,
      { timeout: 60000, polling: 100 });
    assert.match(await page.title(), /^Grall: player 2 \(joiner\) - input delay [1-4] - round trip [0-9]+ ms/);
    await page.close();
    const host = await desktop.result();
    assert.equal(host.status, 0, host.err);
    assert.match(host.err, /^grall: the other player left at tick [0-9]+\n$/);
  });

  test('a session\'s end starts the page again alone, its address no longer naming the room', async () => {
    // The desktop host starts a two-player series and ends it with Esc in the match; the page
    // joins with no key script of its own, a player pressing Enter.
    const desktop = desktopSide('alone-host', '0 x y 2\n68 q\n76 Space\n200 Esc\n260 Esc\n320 Esc\n',
      '10,1,75,1,0\r\n', ['--host', '--relay', `127.0.0.1:${relay.port}`, '--clock', 'real']);
    const room = await desktop.room();
    const page = await (await newBrowser()).newPage();
    await h.openPage(page.browser(), server, [['relay', `127.0.0.1:${relay.port}`], ['join', room]], page);
    await page.waitForFunction(() => grall.player === 2, { timeout: 60000, polling: 50 });
    const ended = desktop.result();
    let hostEnded = false;
    ended.then(() => { hostEnded = true; });
    while (!hostEnded) {
      await page.keyboard.press('Enter');
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    const host = await ended;
    assert.equal(host.status, 0, host.err);
    await page.waitForFunction(() => grall.runs === 2, { timeout: 60000, polling: 50 });
    const ticksBefore = await page.evaluate(() => grall.tick || 0);
    await page.waitForFunction((before) => grall.tick > before + 20, { timeout: 60000, polling: 50 },
      ticksBefore);
    const after = await page.evaluate(() => ({
      status: grall.status, player: grall.player, room: grall.room, search: location.search,
      title: document.title, message: grall.message,
    }));
    if (process.env.GRALL_KEEP_PICTURES) {
      await page.screenshot({ path: path.join(process.env.GRALL_KEEP_PICTURES, 'page-alone.png') });
    }
    assert.match(after.message, /^grall: the other player left at tick [0-9]+; the game starts again, alone\.$/);
    assert.equal(after.status, undefined, 'the page ended instead of starting again');
    assert.equal(after.player, undefined);
    assert.equal(after.room, undefined);
    assert.equal(after.search, `?relay=127.0.0.1%3A${relay.port}`);
    assert.doesNotMatch(after.title, /player|room|waiting/);
    // Alone: it did not join the room again, and the relay saw the room end once.
    const log = relay.log();
    const since = log.slice(log.indexOf(`room ${room} opened`));
    assert.equal((since.match(new RegExp(`room ${room} joined`, 'g')) || []).length, 1, since);
    await page.close();
  });

  test('the relay killed in mid-session: both sides end with one line and keep their keys', async () => {
    const own = await startRelay();
    try {
      const desktop = desktopSide('lost-host', '0 x y 2\n68 q\n76 Space\n', '10,1,75,1,0\r\n',
        ['--host', '--relay', `127.0.0.1:${own.port}`, '--clock', 'real']);
      const room = await desktop.room();
      const page = await openSide(await newBrowser(), 'lost-joiner', '70 Enter\n', undefined,
        [['relay', `127.0.0.1:${own.port}`], ['join', room]]);
      await page.waitForFunction(() => window.grall.player === 2 && window.grall.tick > 100,
        { timeout: 60000, polling: 100 });
      own.kill('SIGKILL');
      const [joiner, host] = await Promise.all([pageResult(page), desktop.result()]);
      assert.equal(joiner.status, 1, joiner.message);
      assert.match(joiner.message, /^grall: the other side \(room [A-Z0-9]{6} at 127\.0\.0\.1:[0-9]+\) is gone/);
      assert.ok(keyLines(joiner.record).length >= 2, `the page's record: ${joiner.record}`);
      assert.equal(host.status, 1, host.err);
      assert.match(host.err, /^grall: the other side .* is gone: it has sent nothing for 5 seconds\n$/);
      assert.ok(keyLines(host.record).length >= 2, `the desktop's record: ${host.record}`);
    } finally {
      own.kill('SIGKILL');
    }
  });

  test('a refusal of the relay is one line on the page', async () => {
    const page = await (await newBrowser()).newPage();
    await h.openPage(page.browser(), server, [['relay', `127.0.0.1:${relay.port}`], ['join', '22222Z']], page);
    const status = await h.waitForEnd(page, 30000);
    const message = await page.evaluate(() => grall.message);
    assert.equal(status, 1);
    assert.match(message, /^grall: cannot join room 22222Z at 127\.0\.0\.1:[0-9]+: the room code 22222Z is unknown or has expired$/);
  });
});
