// The page's benchmark report (bench/web_report.sh): for each build of the page given, the size of
// each file, the time from load to the first picture, the speed of a long run under the virtual
// clock, and the processor time of headless chromium's processes per second of real time on the
// title screen and in a match, beside that of an empty page.
//
//   node bench/web_report.js LABEL=PAGE_DIR [LABEL=PAGE_DIR ...]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const h = require('../tests/web/harness.js');

const ROOT = path.resolve(__dirname, '..');
const RUNS = 5;
const CPU_SECONDS = 10;
const CLOCK_TICKS = 100; // of /proc/PID/stat, as sysconf(_SC_CLK_TCK) gives on Linux
const FILES = ['grall.wasm', 'grall.js', 'grall.data', 'index.html', 'page.js', 'page.css'];
const TITLE_KEYS = 'seed 7\n10 x\n20 x\n';
const MATCH_KEYS = 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// The processor time so far of the browser and of every process under it, in seconds, by process.
function treeSeconds(rootPid) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pid = Number(entry);
    const ppid = Number(fields[1]);
    times.set(pid, (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const tree = new Map();
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    tree.set(pid, times.get(pid) || 0);
    stack.push(...(children.get(pid) || []));
  }
  return tree;
}

// What the processes alive at the end used meanwhile (a process started meanwhile from 0).
async function cpuShare(browser) {
  const pid = browser.process().pid;
  const start = treeSeconds(pid);
  const began = Date.now();
  await new Promise((resolve) => setTimeout(resolve, CPU_SECONDS * 1000));
  let used = 0;
  for (const [child, seconds] of treeSeconds(pid)) used += seconds - (start.get(child) || 0);
  return used / ((Date.now() - began) / 1000);
}

async function measure(label, pageDir) {
  const sizes = FILES.map((name) => {
    const bytes = fs.readFileSync(path.join(pageDir, name));
    return { name, bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
  });
  const server = await h.startServer(pageDir, {
    'title.keys': TITLE_KEYS,
    'match.keys': MATCH_KEYS,
    'long.keys': fs.readFileSync(path.join(ROOT, 'tests/replays/item-changer/keys')),
  });
  const browser = await h.launchBrowser();
  const result = { label, sizes };
  try {
    const first = [];
    const started = [];
    const virtual = [];
    for (let run = 0; run < RUNS; run += 1) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await h.openPage(browser, server, [['seed', '7']], page);
      await page.waitForFunction(() => grall.firstPicture !== undefined, { timeout: 60000 });
      first.push(await page.evaluate(() => grall.firstPicture));
      started.push(await page.evaluate(() => grall.started));
      await h.openPage(browser, server, [['clock', 'virtual'], ['keys', 'long.keys'], ['max-ticks', '1470']], page);
      await h.waitForEnd(page);
      virtual.push(await page.evaluate(() => grall.ended - grall.started));
      await context.close();
    }
    result.firstPicture = median(first);
    result.started = median(started);
    result.virtualMs = median(virtual);

    const blank = await browser.newPage();
    result.blankCpu = await cpuShare(browser);
    await blank.close();
    for (const [name, keys, from] of [['title', 'title.keys', 100], ['match', 'match.keys', 330]]) {
      const page = await browser.newPage();
      await h.openPage(browser, server, [['keys', keys]], page);
      await page.waitForFunction((t) => grall.tick >= t, { timeout: 120000, polling: 100 }, from);
      const frames = await page.evaluate(() => grall.frames);
      result[`${name}Cpu`] = await cpuShare(browser);
      result[`${name}Frames`] = (await page.evaluate(() => grall.frames) - frames) / CPU_SECONDS;
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  return result;
}

function report(results) {
  const lines = [];
  lines.push('Files of the page, bytes (gzip -9 in brackets):');
  for (const r of results) {
    const total = r.sizes.reduce((n, s) => n + s.bytes, 0);
    const totalGzip = r.sizes.reduce((n, s) => n + s.gzip, 0);
    lines.push(`  ${r.label}: ${r.sizes.map((s) => `${s.name} ${s.bytes} (${s.gzip})`).join(', ')}`);
    lines.push(`  ${r.label}: total ${total} = ${kib(total)} (${kib(totalGzip)}); the wasm ${kib(r.sizes[0].bytes)} of the 1024 KiB allowed`);
  }
  lines.push('');
  lines.push(`Median of ${RUNS} loads in a fresh profile, ms from the start of navigation:`);
  for (const r of results) {
    lines.push(`  ${r.label}: the program starts at ${r.started.toFixed(0)} ms, the first picture at ${r.firstPicture.toFixed(0)} ms`);
  }
  lines.push('');
  lines.push(`A replay of 1470 ticks (81 s of play) under the virtual clock, median of ${RUNS}:`);
  for (const r of results) {
    lines.push(`  ${r.label}: ${r.virtualMs.toFixed(0)} ms, ${(80.7 * 1000 / r.virtualMs).toFixed(0)} times real time`);
  }
  lines.push('');
  lines.push(`Processor time of headless chromium's processes per second of real time (share of one core, over ${CPU_SECONDS} s), pictures a second:`);
  for (const r of results) {
    const pct = (x) => `${(100 * x).toFixed(1)}%`;
    lines.push(`  ${r.label}: empty page ${pct(r.blankCpu)}; title screen ${pct(r.titleCpu)} (${r.titleFrames.toFixed(1)} pictures/s); two-player match ${pct(r.matchCpu)} (${r.matchFrames.toFixed(1)} pictures/s)`);
  }
  return lines.join('\n');
}

(async () => {
  const results = [];
  for (const argument of process.argv.slice(2)) {
    const [label, dir] = argument.split('=');
    results.push(await measure(label, path.resolve(dir)));
  }
  console.log(report(results));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
