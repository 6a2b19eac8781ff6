// The page's benchmark report (bench/web_report.sh): for each build of the page given, the size of
// each file, the time from load to the first picture, the speed of a long run under the virtual
// clock, and the processor time of headless chromium's processes per second of real time on the
// title screen and in a match, beside that of an empty page and of a baseline page, in the same
// browser: one that only draws a 320x200 picture of palette indices through a palette with
// putImageData, enlarged as grall's page does, as many pictures a second as grall's page drew.
// "Pictures a second" are those painted into the canvas: grall's page paints a picture the game
// presented only when it differs from the one shown, and the baseline paints as many, each unlike
// the one before.
//
//   node bench/web_report.js LABEL=PAGE_DIR [LABEL=PAGE_DIR ...]
//   GRALL_WEB_REPORT_ROUNDS=1 (default 3) for a quicker look
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const h = require('../tests/web/harness.js');

const ROOT = path.resolve(__dirname, '..');
const RUNS = 5;
const CPU_SECONDS = 10;
const ROUNDS = Number(process.env.GRALL_WEB_REPORT_ROUNDS || 3);
const CLOCK_TICKS = 100; // of /proc/PID/stat, as sysconf(_SC_CLK_TCK) gives on Linux
const FILES = ['grall.wasm', 'grall.js', 'grall.data', 'index.html', 'page.js', 'page.css'];
const TITLE_KEYS = 'seed 7\n10 x\n20 x\n';
const MATCH_KEYS = 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n';

// The baseline: no game, only the drawing. Its picture changes at every frame (a band of colours
// that moves), goes through the palette into an ImageData, is put into a 320x200 canvas and
// enlarged by whole numbers into the shown canvas, of the size grall's page gave its own, at the
// pace asked for (?fps=N&width=W&height=H&cssWidth=CW&cssHeight=CH), each picture painted at the
// browser's next frame.
const BASELINE = `<!doctype html>
<html><head><meta charset="utf-8"><title>baseline</title>
<style>html, body { margin: 0; background: #111; } canvas { display: block; }</style></head>
<body><canvas id="screen"></canvas><script>
'use strict';
const params = new URLSearchParams(location.search);
const fps = Number(params.get('fps'));
const canvas = document.getElementById('screen');
canvas.width = Number(params.get('width'));
canvas.height = Number(params.get('height'));
canvas.style.width = params.get('cssWidth') + 'px';
canvas.style.height = params.get('cssHeight') + 'px';
const context = canvas.getContext('2d', { alpha: false });
const source = document.createElement('canvas');
source.width = 320;
source.height = 200;
const sourceContext = source.getContext('2d');
const image = sourceContext.createImageData(320, 200);
const pixels = new Uint32Array(image.data.buffer);
const screen = new Uint8Array(64000);
const colours = new Uint32Array(256);
for (let i = 0; i < 256; i += 1) colours[i] = 0xff000000 | (i << 16) | ((255 - i) << 8) | ((i * 7) & 255);
window.baseline = { frames: 0, firstPicture: undefined };
let frame = 0;
function paint() {
  for (let i = 0; i < 64000; i += 1) pixels[i] = colours[screen[i]];
  sourceContext.putImageData(image, 0, 0);
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  baseline.frames += 1;
  if (baseline.firstPicture === undefined) baseline.firstPicture = performance.now();
}
const started = performance.now();
function next() {
  frame += 1;
  for (let y = 0; y < 200; y += 1) screen.fill((y + frame) & 255, y * 320, y * 320 + 320);
  requestAnimationFrame(paint);
  setTimeout(next, Math.max(0, started + frame * 1000 / fps - performance.now()));
}
next();
</script></body></html>`;

// The least any page that runs grall.wasm can take to its first picture: this one only compiles
// the wasm as it comes and instantiates it (every function it imports doing nothing), as grall's
// page does, then paints one picture of the same size as the baseline's, running none of the
// program.
const WASM_ONLY = `<!doctype html>
<html><head><meta charset="utf-8"><title>the wasm alone</title>
<style>html, body { margin: 0; background: #111; } canvas { display: block; }</style></head>
<body><canvas id="screen" width="960" height="800" style="width: 893px; height: 670px"></canvas><script>
'use strict';
window.wasmOnly = { firstPicture: undefined };
WebAssembly.compileStreaming(fetch('grall.wasm')).then((module) => {
  const imports = {};
  for (const wanted of WebAssembly.Module.imports(module)) {
    imports[wanted.module] = imports[wanted.module] || {};
    if (wanted.kind === 'function') imports[wanted.module][wanted.name] = () => 0;
  }
  return WebAssembly.instantiate(module, imports);
}).then(() => requestAnimationFrame(() => {
  const context = document.getElementById('screen').getContext('2d', { alpha: false });
  const image = context.createImageData(320, 200);
  new Uint32Array(image.data.buffer).fill(0xff603020);
  context.putImageData(image, 0, 0);
  wasmOnly.firstPicture = performance.now();
}));
</script></body></html>`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// The processor time so far of the browser and of every process under it, in seconds, by process;
// and of the threads among them that poll the gamepads for the browser (chromium's "Gamepad
// polling"), which run while a page looks for gamepads.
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
  tree.padThreads = padThreadSeconds([...tree.keys()]);
  return tree;
}

function padThreadSeconds(pids) {
  const threads = new Map();
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      let stat;
      try {
        stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      } catch {
        continue;
      }
      if (!stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).startsWith('Gamepad polling')) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      threads.set(task, (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS);
    }
  }
  return threads;
}

// What the processes alive at the end used meanwhile (a process started meanwhile from 0), and
// the part of it chromium's gamepad polling took.
async function cpuShare(browser) {
  const pid = browser.process().pid;
  const start = treeSeconds(pid);
  const began = Date.now();
  await new Promise((resolve) => setTimeout(resolve, CPU_SECONDS * 1000));
  const end = treeSeconds(pid);
  let used = 0;
  for (const [child, seconds] of end) used += seconds - (start.get(child) || 0);
  let pads = 0;
  for (const [thread, seconds] of end.padThreads) pads += seconds - (start.padThreads.get(thread) || 0);
  const elapsed = (Date.now() - began) / 1000;
  return { share: used / elapsed, pads: pads / elapsed };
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
    'baseline.html': BASELINE,
    'wasm-only.html': WASM_ONLY,
  });
  const browser = await h.launchBrowser();
  const result = { label, sizes };
  try {
    const first = [];
    const started = [];
    const virtual = [];
    const baselineFirst = [];
    const wasmOnlyFirst = [];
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
      await page.goto(`${server.url}baseline.html?fps=18&width=960&height=800&cssWidth=893&cssHeight=670`);
      await page.waitForFunction(() => window.baseline && baseline.firstPicture !== undefined, { timeout: 60000 });
      baselineFirst.push(await page.evaluate(() => baseline.firstPicture));
      await context.close();
      const fresh = await browser.createBrowserContext();
      const alone = await fresh.newPage();
      await alone.goto(`${server.url}wasm-only.html`);
      await alone.waitForFunction(() => wasmOnly.firstPicture !== undefined, { timeout: 60000 });
      wasmOnlyFirst.push(await alone.evaluate(() => wasmOnly.firstPicture));
      await fresh.close();
    }
    result.wasmOnlyFirstPicture = median(wasmOnlyFirst);
    result.baselineFirstPicture = median(baselineFirst);
    result.firstPicture = median(first);
    result.started = median(started);
    result.virtualMs = median(virtual);

    const blank = await browser.newPage();
    result.blankCpu = (await cpuShare(browser)).share;
    await blank.close();
    // Each scene in rounds, the page and then the baseline at its pace, so that a busy moment of
    // the machine falls on both alike; the medians of the rounds are reported.
    for (const [name, keys, from] of [['title', 'title.keys', 100], ['match', 'match.keys', 330]]) {
      const own = [];
      const base = [];
      const ownFrames = [];
      const baseFrames = [];
      const ownWakes = [];
      const ownAnimationFrames = [];
      const ownPads = [];
      for (let round = 0; round < ROUNDS; round += 1) {
        const page = await browser.newPage();
        await h.openPage(browser, server, [['keys', keys]], page);
        await page.waitForFunction((t) => grall.tick >= t, { timeout: 120000, polling: 100 }, from);
        const [frames, wakes, animationFrames] =
          await page.evaluate(() => [grall.frames, grall.wakes, grall.animationFrames]);
        const shown = await page.evaluate(() => {
          const canvas = document.getElementById('screen');
          const box = canvas.getBoundingClientRect();
          return { width: canvas.width, height: canvas.height, cssWidth: box.width, cssHeight: box.height };
        });
        const cpu = await cpuShare(browser);
        own.push(cpu.share);
        ownPads.push(cpu.pads);
        const [framesAfter, wakesAfter, animationFramesAfter] =
          await page.evaluate(() => [grall.frames, grall.wakes, grall.animationFrames]);
        const fps = (framesAfter - frames) / CPU_SECONDS;
        ownFrames.push(fps);
        ownWakes.push((wakesAfter - wakes) / CPU_SECONDS);
        ownAnimationFrames.push((animationFramesAfter - animationFrames) / CPU_SECONDS);
        await page.close();
        // The baseline drawing as many pictures a second, as large.
        const baseline = await browser.newPage();
        const query = new URLSearchParams({ fps: fps.toFixed(2), ...shown }).toString();
        await baseline.goto(`${server.url}baseline.html?${query}`);
        await baseline.waitForFunction(() => window.baseline && baseline.frames > 0, { timeout: 60000 });
        const before = await baseline.evaluate(() => baseline.frames);
        base.push((await cpuShare(browser)).share);
        baseFrames.push((await baseline.evaluate(() => baseline.frames) - before) / CPU_SECONDS);
        await baseline.close();
      }
      result[`${name}Cpu`] = median(own);
      result[`${name}Frames`] = median(ownFrames);
      result[`${name}BaselineCpu`] = median(base);
      result[`${name}BaselineFrames`] = median(baseFrames);
      result[`${name}Ratios`] = own.map((x, i) => x / base[i]);
      result[`${name}Wakes`] = median(ownWakes);
      result[`${name}AnimationFrames`] = median(ownAnimationFrames);
      result[`${name}Pads`] = median(ownPads);
      // Without what chromium's gamepad polling took, which the baseline, looking for no gamepad,
      // does not start.
      result[`${name}RatiosWithoutPads`] = own.map((x, i) => (x - ownPads[i]) / base[i]);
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
    lines.push(`  ${r.label}: the program starts at ${r.started.toFixed(0)} ms, the first picture at ${r.firstPicture.toFixed(0)} ms; the baseline's first picture at ${r.baselineFirstPicture.toFixed(0)} ms: ${(r.firstPicture / r.baselineFirstPicture).toFixed(2)} times (goal: at most 2)`);
    lines.push(`  ${r.label}: a page that only compiles and instantiates grall.wasm and paints one picture: ${r.wasmOnlyFirstPicture.toFixed(0)} ms, ${(r.wasmOnlyFirstPicture / r.baselineFirstPicture).toFixed(2)} times the baseline's`);
  }
  lines.push('');
  lines.push(`A replay of 1470 ticks (81 s of play) under the virtual clock, median of ${RUNS}:`);
  for (const r of results) {
    lines.push(`  ${r.label}: ${r.virtualMs.toFixed(0)} ms, ${(80.7 * 1000 / r.virtualMs).toFixed(0)} times real time`);
  }
  lines.push('');
  lines.push(`Processor time of headless chromium's processes per second of real time (share of one core, over ${CPU_SECONDS} s, the median of ${ROUNDS} rounds), pictures a second (painted, each unlike the one before) in the animation frames the page asked for, the game's wake-ups a second:`);
  for (const r of results) {
    const pct = (x) => `${(100 * x).toFixed(1)}%`;
    lines.push(`  ${r.label}: empty page ${pct(r.blankCpu)}; title screen ${pct(r.titleCpu)} (${r.titleFrames.toFixed(1)} pictures/s in ${r.titleAnimationFrames.toFixed(1)} animation frames/s, ${r.titleWakes.toFixed(1)} wake-ups/s); two-player match ${pct(r.matchCpu)} (${r.matchFrames.toFixed(1)} pictures/s in ${r.matchAnimationFrames.toFixed(1)} animation frames/s, ${r.matchWakes.toFixed(1)} wake-ups/s)`);
    lines.push(`  ${r.label}: the baseline: title ${pct(r.titleBaselineCpu)} (${r.titleBaselineFrames.toFixed(1)} pictures/s), ${(r.titleCpu / r.titleBaselineCpu).toFixed(2)} times; match ${pct(r.matchBaselineCpu)} (${r.matchBaselineFrames.toFixed(1)} pictures/s), ${(r.matchCpu / r.matchBaselineCpu).toFixed(2)} times (goal: at most 1.0)`);
    const ratios = (list) => list.map((x) => x.toFixed(2)).join(', ');
    lines.push(`  ${r.label}: the rounds' ratios: title ${ratios(r.titleRatios)}; match ${ratios(r.matchRatios)}`);
    lines.push(`  ${r.label}: chromium's gamepad polling, which the page starts by looking for gamepads: title ${pct(r.titlePads)}, match ${pct(r.matchPads)}; the rounds' ratios without it: title ${ratios(r.titleRatiosWithoutPads)}; match ${ratios(r.matchRatiosWithoutPads)}`);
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
