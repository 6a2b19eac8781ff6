// The page around the game: its options from the address, the picture in the canvas, the
// browser's storage for the options, the end of the run, and the results a test reads from
// window.grall (docs/platform.md, "The browser page").
'use strict';
(function () {
  const SCREEN_WIDTH = 320;
  const SCREEN_HEIGHT = 200;
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const box = document.getElementById('game');
  const messageLines = document.querySelectorAll('.message');

  const grall = window.grall = {
    screenshots: {},         // tick: Uint8Array of the 64000 palette indices
    screenshotPalettes: {},  // tick: Uint8Array of the 768 six-bit levels at that moment
    palette: new Uint8Array(768),
    status: undefined,       // the exit status, once the run has ended
    tick: 0,
    frames: 0,               // pictures painted into the canvas, each unlike the one before
    wakes: 0,                // the game's waits, each ended by one wake-up
    animationFrames: 0,      // the browser's animation frames the page asked for, painted or not
    profile: undefined,      // with profile=1: the milliseconds spent in the game and in painting
    firstPicture: undefined, // performance.now() when the first picture that is not all black was drawn
    started: undefined,      // performance.now() when the program started
    ended: undefined,        // and when it ended
    message: '',
    digests: undefined,      // with digests=1: the --digests text, once the run has ended
    record: undefined,       // with record=1: the --record key script, once the run has ended
    downloads: [],           // the names of the screenshots downloaded (F12, the button)
    paused: false,           // the game is paused (the Pause key or button, a pad's Start)
    runs: 1,                 // the runs of the program since the page was loaded
    room: undefined,         // online: the room's code, once the relay has given it
    player: undefined,       // online: this side's player, 1 or 2, once the session has begun
  };

  function say(text, failure) {
    for (const line of messageLines) {
      line.textContent = text;
      line.classList.toggle('failure', Boolean(failure));
    }
    grall.message = text;
  }

  // ---- the options, from the address -----------------------------------------------------

  const args = ['--data', '/data'];
  let addressError = '';
  let keysFile = '';

  // Text from outside (the address) as the program quotes it (messages.h): control characters
  // as \xNN, characters that are invisible or break or turn the line as \uXXXX, a long text cut
  // with "…".
  function shownText(text, maxCharacters = 60) {
    const hidden = (c) => (c >= 0x80 && c <= 0x9f) || (c >= 0x200b && c <= 0x200f) ||
      (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) || c === 0xfeff ||
      (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xd800 && c <= 0xdfff);
    const hex = (c, width) => c.toString(16).padStart(width, '0');
    let out = '';
    let characters = 0;
    for (const character of String(text)) {
      if (characters === maxCharacters) return `${out}…`;
      const c = character.codePointAt(0);
      if (c < 0x20 || c === 0x7f) out += `\\x${hex(c, 2)}`;
      else if (hidden(c)) out += `\\u${hex(c, 4)}`;
      else out += character;
      characters += 1;
    }
    return out;
  }

  function wholeNumber(name, value) {
    if (!/^[0-9]+$/.test(value)) {
      addressError = `bad address: ${name}=${shownText(value)}: a whole number >= 0 is needed`;
    }
    return value;
  }

  // The program takes its options as C strings, which a NUL would cut short: seed=1%002 would
  // run as seed 1.
  function refuseNul() {
    for (const [name, value] of params) {
      if (name.includes('\0') || value.includes('\0')) {
        addressError = `bad address: ${shownText(name)}=${shownText(value)}: a NUL is no part of any value`;
        return;
      }
    }
  }

  // A key script is a file beside the page, named by its plain name: no folder, no other
  // address. It is fetched under that name and kept in a folder of its own, never in /data.
  function keyScriptName(value) {
    if (value === '.' || value === '..' || /[/\\\u0000-\u001f\u007f]/.test(value)) {
      addressError = `grall: cannot read key script ${shownText(value, 4096)}: only the name of ` +
        'a file beside the page is taken (no folder, no address)';
    }
    return value;
  }

  if (params.has('seed')) args.push('--seed', params.get('seed'));
  if (params.has('clock')) args.push('--clock', params.get('clock'));
  if (params.has('max-ticks')) args.push('--max-ticks', params.get('max-ticks'));
  for (const tick of new Set(params.getAll('screenshot'))) {
    args.push('--screenshot', `${wholeNumber('screenshot', tick)}=/shots/${tick}.png`);
  }
  if (params.has('keys')) {
    keysFile = keyScriptName(params.get('keys'));
    args.push('--keys', keysFile);
  }
  if (params.get('digests') === '1') args.push('--digests', '/out/digests.txt');
  if (params.get('record') === '1') args.push('--record', '/out/record.keys');
  const squarePixels = params.has('square-pixels');
  // The benchmark's look at where the page's time goes (bench/web_report.js).
  const profile = params.get('profile') === '1' ? (grall.profile = { gameMs: 0, paintMs: 0 }) : null;
  if (squarePixels) args.push('--square-pixels');
  refuseNul();
  // The players' keys by the letters the layout types, not by their place on the keyboard.
  if (params.has('keys-by-letter')) args.push('--keys-by-letter');
  const online = onlineOptions();

  // ---- online play through a relay ------------------------------------------------------------

  // relay=HOST:PORT (default: this page's own host at the relay's port, 17496) with host, or
  // join=CODE: the session's options. The program checks the address and the code.
  function relayAddress() {
    if (params.has('relay')) return params.get('relay');
    const name = location.hostname || '127.0.0.1';
    return `${name}:17496`;
  }

  function onlineOptions() {
    const relay = relayAddress();
    if (params.has('join')) {
      args.push('--join', `${params.get('join')}@${relay}`);
      return { relay };
    }
    if (params.has('host')) {
      args.push('--host', '--relay', relay);
      return { relay };
    }
    return null;
  }

  // The link the other player opens to join the room.
  function joinLink(relay, code) {
    const query = new URLSearchParams([['relay', relay], ['join', code]]).toString();
    return `${location.origin}${location.pathname.replace(/[^/]*$/, '')}index.html?${query}`;
  }

  // The program's lines on standard output: the room's code, then the session's player.
  function onlinePrinted(line) {
    const room = /^grall: room ([A-Z0-9]+) at /.exec(line);
    if (room) {
      grall.room = room[1];
      const link = joinLink(online ? online.relay : relayAddress(), room[1]);
      const where = document.getElementById('online-link');
      if (where) {
        where.textContent = '';
        where.append('Room ', room[1], ': send the other player this link: ');
        const anchor = document.createElement('a');
        anchor.href = link;
        anchor.textContent = link;
        where.append(anchor);
      }
      grall.link = link;
    }
    const playing = /^grall: playing with .* as player ([12])/.exec(line);
    if (playing) grall.player = Number(playing[1]);
  }

  // "Host a game" and "Join": the page opens again as a side of a session.
  function setUpOnlineControls() {
    const hostButton = document.getElementById('online-host');
    const joinForm = document.getElementById('online-join');
    if (!hostButton || !joinForm) return;
    const relay = params.has('relay') ? [['relay', params.get('relay')]] : [];
    hostButton.addEventListener('click', () => {
      location.search = new URLSearchParams([...relay, ['host', '']]).toString();
    });
    joinForm.addEventListener('submit', (event) => {
      event.preventDefault();
      const code = joinForm.elements.code.value.trim();
      if (code) location.search = new URLSearchParams([...relay, ['join', code]]).toString();
    });
  }

  // The session's SHA-256 (sha256.js, loaded only for a session) must be there before the
  // program starts one.
  function awaitSha256() {
    if (!online || window.grallSha256) return;
    Module.addRunDependency('grall-sha256');
    window.addEventListener('grall-sha256', () => Module.removeRunDependency('grall-sha256'),
      { once: true });
    const script = document.createElement('script');
    script.type = 'module';
    script.src = 'sha256.js';
    script.onerror = () => fail('grall: the page cannot load sha256.js, which online play needs', 1);
    document.head.appendChild(script);
  }

  // ---- the picture --------------------------------------------------------------------------

  // The screen at its own size, then enlarged along each side by a whole number with plain copies
  // into the canvas, at least as large as the picture; the browser fits that to the picture's box
  // smoothly, so only where one pixel meets the next is blended: sharp, even pixels.
  const source = document.createElement('canvas');
  source.width = SCREEN_WIDTH;
  source.height = SCREEN_HEIGHT;
  const sourceContext = source.getContext('2d');
  const context = canvas.getContext('2d', { alpha: false });

  function layout() {
    const aspect = squarePixels ? SCREEN_WIDTH / SCREEN_HEIGHT : 4 / 3;
    const room = box.getBoundingClientRect();
    let width = room.width;
    let height = width / aspect;
    if (height > room.height) {
      height = room.height;
      width = height * aspect;
    }
    const ratio = window.devicePixelRatio || 1;
    const deviceWidth = Math.max(1, Math.round(width * ratio));
    const deviceHeight = Math.max(1, Math.round(height * ratio));
    const across = SCREEN_WIDTH * Math.max(1, Math.ceil(deviceWidth / SCREEN_WIDTH));
    const down = SCREEN_HEIGHT * Math.max(1, Math.ceil(deviceHeight / SCREEN_HEIGHT));
    if (canvas.width !== across || canvas.height !== down) {
      canvas.width = across;
      canvas.height = down;
    }
    canvas.style.width = `${deviceWidth / ratio}px`;
    canvas.style.height = `${deviceHeight / ratio}px`;
    redraw();
  }

  function redraw() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  // The program says when the screen or the palette changed (window_web.cpp); the picture is
  // painted at the browser's next frame, at most once a frame, from an ImageData that lies over
  // the program's own pixels.
  let paintAsked = false;
  let image = null;
  function show() {
    if (paintAsked) return;
    // The first picture is painted at once: the page shows the game as soon as it can.
    if (grall.firstPicture === undefined) {
      paint();
      return;
    }
    paintAsked = true;
    askForFrame();
  }

  // A picture presented after a wait the game put off (backend_web.cpp) is painted at the first
  // frame from that wait's time on, as when the game slept through it (within a millisecond, the
  // timers' own rounding): its frame is asked for at that time, not before, as a frame asked for
  // and then put off has nothing to paint and costs the browser nearly as much as one painted.
  const PAINT_EARLY_MS = 1;
  let paintNotBefore = 0;
  let paintFrame = 0;
  let paintTimer = 0;
  function askForFrame() {
    cancelAnimationFrame(paintFrame);
    clearTimeout(paintTimer);
    const delay = paintNotBefore - PAINT_EARLY_MS - performance.now();
    if (delay <= 0) {
      paintFrame = requestAnimationFrame(paintAtFrame);
      return;
    }
    paintTimer = setTimeout(() => {
      paintFrame = requestAnimationFrame(paintAtFrame);
    }, delay);
  }
  function paintFrom(notBefore) {
    paintNotBefore = notBefore;
    // A frame asked for already is from that time on when it is nearly there.
    if (paintAsked && notBefore - PAINT_EARLY_MS > performance.now()) askForFrame();
  }

  // The browser's animation frames, as the paints see them: the time of the last one and the
  // time between two, measured once by two frames in a row and refined by the paints after.
  let frameAt = null;
  let frameEvery = null;
  function paintAtFrame(time) {
    grall.animationFrames += 1;
    if (frameAt !== null && frameEvery !== null) {
      const frames = Math.round((time - frameAt) / frameEvery);
      if (frames >= 1 && frames <= 30) frameEvery += ((time - frameAt) / frames - frameEvery) / 8;
    } else if (frameAt === null) {
      requestAnimationFrame((next) => {
        if (next - time > 1 && next - time < 100) frameEvery = next - time;
      });
    }
    frameAt = time;
    paint();
  }

  function paint() {
    const began = profile && performance.now();
    paintPicture();
    if (profile) profile.paintMs += performance.now() - began;
  }

  function paintPicture() {
    paintAsked = false;
    const at = Module._grall_paint();
    // The game put the picture shown back since it asked: nothing to paint.
    if (!at) return;
    const heap = Module.HEAPU8;
    if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== at) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, at, SCREEN_WIDTH * SCREEN_HEIGHT * 4),
        SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    sourceContext.putImageData(image, 0, 0);
    redraw();
    const levels = Module._grall_levels();
    grall.palette = heap.slice(levels, levels + 768);
    grall.frames += 1;
    if (grall.firstPicture === undefined && !Module._grall_painted_black()) {
      grall.firstPicture = performance.now();
    }
    window.grallPads.follow();
  }

  new ResizeObserver(layout).observe(box);
  window.addEventListener('resize', layout);

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      // On a touch screen the pads go to full screen with the picture.
      const target = document.body.classList.contains('touch') ? document.documentElement : box;
      if (target.requestFullscreen) {
        target.requestFullscreen().catch((error) => say(`No full screen: ${error.message}`));
      }
    }
    canvas.focus();
  }
  for (const button of document.querySelectorAll('.fullscreen-button')) {
    button.addEventListener('click', toggleFullScreen);
  }
  canvas.addEventListener('keydown', (event) => {
    if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
      event.preventDefault();
      toggleFullScreen();
    }
  });
  canvas.addEventListener('pointerdown', () => {
    canvas.focus();
    // A tap on the picture goes on after a pause, as any key does.
    if (grall.paused && Module._grall_pause_button) {
      Module._grall_pause_button();
      wakeNow();
    }
  });
  // The program takes the keys itself (keyboard_web.cpp) and looks at them when it wakes: a key
  // wakes it at once, as a window's wait ends with its events.
  for (const type of ['keydown', 'keyup', 'blur']) canvas.addEventListener(type, () => wakeNow());

  // ---- screenshots --------------------------------------------------------------------------

  // The PNGs the program writes (png_web.cpp): a palette and the rows in stored deflate blocks.
  function readIndexedPng(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let palette = null;
    const data = [];
    for (let at = 8; at + 8 <= bytes.length;) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const body = bytes.subarray(at + 8, at + 8 + length);
      if (type === 'PLTE') palette = body;
      if (type === 'IDAT') data.push(body);
      at += 12 + length;
    }
    const stream = new Uint8Array(data.reduce((n, part) => n + part.length, 0));
    data.reduce((at, part) => (stream.set(part, at), at + part.length), 0);
    const rows = new Uint8Array(SCREEN_HEIGHT * (SCREEN_WIDTH + 1));
    let filled = 0;
    for (let at = 2; ;) {
      const header = stream[at];
      if (header & 6) throw new Error('not a stored deflate block');
      const length = stream[at + 1] | (stream[at + 2] << 8);
      rows.set(stream.subarray(at + 5, at + 5 + length), filled);
      filled += length;
      at += 5 + length;
      if (header & 1) break;
    }
    const indices = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT);
    for (let y = 0; y < SCREEN_HEIGHT; y += 1) {
      const row = y * (SCREEN_WIDTH + 1) + 1;
      indices.set(rows.subarray(row, row + SCREEN_WIDTH), y * SCREEN_WIDTH);
    }
    return { indices, levels: palette.map((v) => v >> 2) };
  }

  const screenshotsAsked = params.has('screenshot');
  function collectScreenshots() {
    if (!screenshotsAsked) return;
    const FS = Module.FS;
    for (const name of FS.readdir('/shots')) {
      const match = /^([0-9]+)\.png$/.exec(name);
      if (!match) continue;
      const path = `/shots/${name}`;
      const { indices, levels } = readIndexedPng(FS.readFile(path));
      grall.screenshots[match[1]] = indices;
      grall.screenshotPalettes[match[1]] = levels;
      FS.unlink(path);
    }
  }

  // ---- the browser's storage ----------------------------------------------------------------

  let storageWarning = '';

  // The data folder is kept in IndexedDB; the packaged sheets are put into it at every start
  // (with a fixed time, so that the storage holds them once and never writes them again), the
  // default options only where no options were saved.
  function mountStorage() {
    const FS = Module.FS;
    FS.mkdir('/data');
    FS.mkdir('/shots');
    FS.mkdir('/out');
    FS.mount(Module.IDBFS, {}, STORAGE_DATABASE);
    watchStorageAborts();
    Module.addRunDependency('grall-storage');
    // A storage that does not answer (its database held open in an older version by another tab,
    // which blocks the opening) holds the start no longer than this: the game starts without the
    // saved options, and a save then fails as its flush does.
    let answered = false;
    const loaded = (warning) => {
      if (answered) return;
      answered = true;
      clearTimeout(limit);
      if (warning) storageWarning = warning;
      closeLeftStreams();
      Module.removeRunDependency('grall-storage');
    };
    const limit = setTimeout(() => loaded('The saved options cannot be read: the browser\'s ' +
      'storage did not answer within 10 seconds'), 10000);
    storageDatabase.then((database) => {
      // Once the start has gone on without the storage, it is not read into the folder.
      if (answered) {
        if (database) database.close();
        return;
      }
      if (database) handStorageDatabase(database);
      FS.syncfs(true, (error) => loaded(error ? `The saved options cannot be read: ${error}` : ''));
    });
  }

  // IDBFS (emscripten's) would open its database only once the wasm is ready, and in a fresh
  // profile that opening takes longer than the compile. So the page opens it while grall.js is
  // read and run, as IDBFS would (IDBFS names it by its mount point), and hands it to IDBFS if it
  // is the version and holds the store that IDBFS wants. A failed opening is left to IDBFS,
  // which opens the database again and tells its failure.
  const STORAGE_DATABASE = '/data';
  const STORAGE_VERSION = 21;
  const STORAGE_STORE = 'FILE_DATA';
  function openStorageDatabase() {
    return new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(STORAGE_DATABASE, STORAGE_VERSION);
      } catch (error) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => {
        const database = request.result;
        const store = database.objectStoreNames.contains(STORAGE_STORE)
          ? request.transaction.objectStore(STORAGE_STORE) : database.createObjectStore(STORAGE_STORE);
        if (!store.indexNames.contains('timestamp')) {
          store.createIndex('timestamp', 'timestamp', { unique: false });
        }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = (event) => {
        event.preventDefault();
        resolve(null);
      };
    });
  }

  function handStorageDatabase(database) {
    const IDBFS = Module.IDBFS;
    if (!IDBFS.dbs[STORAGE_DATABASE] && database.version === IDBFS.DB_VERSION &&
        database.objectStoreNames.contains(IDBFS.DB_STORE_NAME)) {
      IDBFS.dbs[STORAGE_DATABASE] = database;
    } else {
      database.close();
    }
  }

  // The storage is read before the program's standard streams exist: an entry that could not be
  // written into the folder (a damaged one, with no contents) leaves the file it opened open, and
  // the streams would then take the numbers after it, the program's failure line going to
  // standard output. Nothing else is open yet.
  function closeLeftStreams() {
    const FS = Module.FS;
    for (const stream of FS.streams) {
      if (stream) FS.close(stream);
    }
  }

  // IDBFS (emscripten's) hears a write's error and its completion, but not its abort, which is
  // how IndexedDB refuses a write beyond the quota as it commits: the flush would never answer.
  // Each write it begins is watched here for the abort and for the error it mislays.
  function watchStorageAborts() {
    const IDBFS = Module.IDBFS;
    const reconcile = IDBFS.reconcile;
    IDBFS.reconcile = (src, dst, callback) => {
      let answered = false;
      const answer = (error) => {
        if (answered) return;
        answered = true;
        callback(error);
      };
      const db = src.type === 'remote' ? src.db : dst.db;
      const begin = db.transaction;
      db.transaction = function transaction(...how) {
        const made = begin.apply(this, how);
        const refused = (event) => answer(made.error || (event.target && event.target.error) ||
          new Error(`the storage gave up the write (${event.type})`));
        made.addEventListener('abort', refused);
        made.addEventListener('error', refused);
        return made;
      };
      try {
        reconcile(src, dst, answer);
      } finally {
        delete db.transaction;
      }
    };
  }

  // A file beside the page; an answer other than a success fails with its status.
  function fetchFound(address) {
    return fetch(address, { credentials: 'same-origin' }).then((response) => {
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      return response;
    });
  }

  // A server that sends the wasm under another type than application/wasm cannot have it
  // compiled as it comes (a TypeError, as is a failed fetch): it is then fetched again and
  // compiled once it has all come, as grall.js would.
  function compileWasm() {
    const compiled = fetchFound('grall.wasm').then((response) => WebAssembly.compileStreaming(response))
      .catch((error) => {
        if (!(error instanceof TypeError)) throw error;
        return fetchFound('grall.wasm').then((response) => response.arrayBuffer())
          .then((bytes) => WebAssembly.compile(bytes));
      });
    // Its failure is told once grall.js asks for the wasm.
    compiled.catch(() => {});
    return compiled;
  }

  // The key script is asked for as soon as grall.js has run, while the wasm is compiled, and
  // written into the files only once the program's memory is there: emscripten's files keep what
  // is written in that memory, and a write before it fails.
  let keyScriptBytes = null;
  function fetchKeyScript() {
    if (!keysFile) return;
    keyScriptBytes = fetchFound(encodeURIComponent(keysFile)).then((response) => response.arrayBuffer());
    // Its failure is told once the program would read it.
    keyScriptBytes.catch(() => {});
  }

  function writeKeyScript() {
    if (!keyScriptBytes) return;
    Module.addRunDependency('grall-keys');
    keyScriptBytes.then((bytes) => {
      const FS = Module.FS;
      FS.mkdir('/keys');
      FS.writeFile(`/keys/${keysFile}`, new Uint8Array(bytes));
      FS.chdir('/keys');
      Module.removeRunDependency('grall-keys');
    }).catch((error) => {
      fail(`grall: cannot read key script ${shownText(keysFile, 4096)}: ${shownText(error.message)}`, 2);
    });
  }

  function prepareDataFolder() {
    const FS = Module.FS;
    for (const name of FS.readdir('/pack')) {
      if (name === '.' || name === '..') continue;
      const target = `/data/${name}`;
      if (name === 'Defaults.set') {
        if (!FS.analyzePath(target).exists) FS.writeFile(target, FS.readFile(`/pack/${name}`));
        continue;
      }
      FS.writeFile(target, FS.readFile(`/pack/${name}`));
      FS.utime(target, 0, 0);
    }
  }

  // fsync() of a file in the data folder (library_grall.js): the storage written through, and
  // the error, if any, handed back to the program, whose save then fails.
  function persist(done) {
    try {
      Module.FS.syncfs(false, (error) => {
        if (error) storageWarning = `The options could not be saved in this browser: ${error}`;
        done(error);
      });
    } catch (error) {
      storageWarning = `The options could not be saved in this browser: ${error}`;
      done(error);
    }
  }

  // ---- offline ------------------------------------------------------------------------------

  // The service worker keeps the page's files (service-worker.js, its cache named by the build),
  // so that after the first visit the page starts with no network.
  function registerServiceWorker() {
    if (!('serviceWorker' in navigator)) return;
    // The page's first visit was not the worker's yet: its key script is fetched again through
    // the worker, which keeps it, so that the same address plays offline too.
    if (keysFile && !navigator.serviceWorker.controller) {
      navigator.serviceWorker.addEventListener('controllerchange', () => {
        fetch(keysFile).catch(() => {});
      }, { once: true });
    }
    navigator.serviceWorker.register('service-worker.js').catch((error) => {
      console.warn(`grall: the page cannot keep itself for offline play: ${error.message}`);
    });
  }

  // ---- the run ------------------------------------------------------------------------------

  let lastError = '';
  let ended = false;

  function fail(line, status) {
    if (ended) return;
    ended = true;
    say(line, true);
    grall.status = status;
  }

  function ended_(status) {
    try {
      finish(status);
    } catch (error) {
      fail(`grall: the page could not read the run's results: ${error}`, 1);
    }
  }

  function finish(status) {
    grall.ended = performance.now();
    collectScreenshots();
    const FS = Module.FS;
    if (FS.analyzePath('/out/digests.txt').exists) {
      grall.digests = FS.readFile('/out/digests.txt', { encoding: 'utf8' });
    }
    if (FS.analyzePath('/out/record.keys').exists) {
      grall.record = FS.readFile('/out/record.keys', { encoding: 'utf8' });
    }
    if (status === 1 || status === 2) {
      fail(lastError || `grall: the run failed with status ${status}`, status);
      return;
    }
    ended = true;
    if (status === 3) say(`Stopped at tick ${grall.tick} (max-ticks).`);
    else if (startsAgain && inSession) {
      say(storageWarning || `${lastError || 'grall: the online game is over'}; the game starts again, alone.`);
    } else if (startsAgain) say(storageWarning || 'The game is over: here it is again.');
    else say(storageWarning || 'The game is over. Reload the page to play again.');
    // A game over starts again at once: the run is not over for the page.
    if (status !== 0 || !startsAgain) grall.status = status;
  }

  // ---- another run --------------------------------------------------------------------------

  // A game over starts the game again from the intro with a new seed, as typing its name at the
  // DOS prompt would; a run the address makes a test of (its keys, its seed, its outputs, a tick
  // limit) ends as it is. An online session's end ends the session: each side then plays on
  // alone, and the address no longer names the session, so that a reload does not open it again.
  const startsAgain = !['keys', 'seed', 'record', 'digests', 'max-ticks', 'screenshot']
    .some((name) => params.has(name));
  let inSession = online !== null;
  function leaveSession() {
    if (!inSession) return;
    inSession = false;
    for (const name of ['host', 'join']) params.delete(name);
    const query = params.toString();
    history.replaceState(null, '', `${location.pathname}${query ? `?${query}` : ''}${location.hash}`);
    const where = document.getElementById('online-link');
    if (where) where.textContent = '';
    grall.player = undefined;
    grall.room = undefined;
    grall.link = undefined;
  }
  const againButtons = document.querySelectorAll('.again-button');
  let playAgain = null;

  function beginRun() {
    ended = false;
    lastError = '';
    grall.status = undefined;
    grall.runs += 1;
    for (const button of againButtons) button.hidden = true;
  }

  // The program asks, once its run has ended (main.cpp), whether to start another; after a
  // failure the answer waits for the "Play again" button.
  function runAgain(status, answer) {
    if (status === 0 && startsAgain) {
      const leaving = inSession;
      leaveSession();
      beginRun();
      // 2: this and every later run leave out the session's options.
      answer(leaving ? 2 : 1);
      return;
    }
    if (status !== 1 && status !== 2) {
      answer(0);
      return;
    }
    playAgain = () => {
      playAgain = null;
      beginRun();
      say('');
      answer(1);
      canvas.focus();
    };
    for (const button of againButtons) button.hidden = false;
  }
  for (const button of againButtons) {
    button.addEventListener('click', () => playAgain && playAgain());
  }

  // A zero wait gives the browser its turn without the clamping of timers.
  const wakeUps = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => wakeUps.shift()();

  // A page hidden (another tab, a window made small) or frozen by the browser holds the game in
  // its wait until it is back, and hands the time it was away to the game's clock, which leaves
  // it out (backend_web.cpp): the game goes on where it was, with no burst of frames.
  let frozen = false;
  let awaySince = null;
  let awayMs = 0;
  const held = [];
  const away = () => frozen || document.visibilityState === 'hidden';
  function leave() {
    if (awaySince === null) awaySince = performance.now();
  }
  function come_back() {
    if (away()) return;
    if (awaySince !== null) awayMs += performance.now() - awaySince;
    awaySince = null;
    held.splice(0).forEach((wake) => wake());
  }
  document.addEventListener('visibilitychange', () => (away() ? leave() : come_back()));
  document.addEventListener('freeze', () => { frozen = true; leave(); });
  document.addEventListener('resume', () => { frozen = false; come_back(); });
  if (away()) leave();

  // The wait in progress, woken once: at its time, or at once by wakeNow.
  let pendingWake = null;
  let pendingTimer = null;
  function fire() {
    const wake = pendingWake;
    pendingWake = null;
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    pendingTimer = null;
    if (wake) wake();
  }

  // A key, a button or a tap came: the program looks at it now rather than at the end of its
  // wait (its retrace, its tick, a held key's next repeat).
  function wakeNow() {
    if (pendingWake === null || pendingTimer === null) return;
    clearTimeout(pendingTimer);
    pendingTimer = null;
    wakeUps.push(fire);
    channel.port2.postMessage(0);
  }

  // The browser shows a picture only at its animation frames: a wait that ends between two of
  // them ends instead just before the second, where the picture the game presents after it is
  // shown all the same. The game then runs up to that moment, its clock catching up with the real
  // time without waiting again, so that the waits ending within one frame (a tick's, the polls
  // after it, the retrace) wake it once. Keys still wake it at once; a held key's repeat comes
  // before the frame it would have been shown at. An online session wakes at its times, for the
  // other side's messages, and so does a page that has not yet seen two frames.
  const BEFORE_FRAME_MS = 3;
  const wakesAtFrames = !online;
  function wakeTime(end) {
    if (!wakesAtFrames || frameAt === null || frameEvery === null) return end;
    const frame = frameAt + Math.ceil((end - frameAt) / frameEvery) * frameEvery;
    return Math.max(end, frame - BEFORE_FRAME_MS);
  }

  function wait(milliseconds, tick, wakeUp, showAfter) {
    if (showAfter > 0) paintFrom(performance.now() + showAfter);
    grall.tick = tick;
    grall.wakes += 1;
    collectScreenshots();
    // Only the time away during this wait is the game's to leave out.
    awayMs = 0;
    if (awaySince !== null) awaySince = performance.now();
    const wake = () => {
      if (away()) {
        held.push(wake);
        return;
      }
      const missed = awayMs;
      awayMs = 0;
      if (!profile) {
        wakeUp(missed);
        return;
      }
      const began = performance.now();
      wakeUp(missed);
      profile.gameMs += performance.now() - began;
    };
    pendingWake = wake;
    if (milliseconds > 0) {
      const now = performance.now();
      // A timer rounds down to the millisecond: woken early, the program would only wait again.
      pendingTimer = setTimeout(fire, Math.ceil(wakeTime(now + milliseconds) - now));
    } else {
      wakeUps.push(fire);
      channel.port2.postMessage(0);
    }
  }

  // ---- the pause ------------------------------------------------------------------------------

  // The Pause key, the buttons and a pad's Start pause the program (backend_web.cpp); any game
  // key, button or tap goes on.
  const pauseButtons = document.querySelectorAll('.pause-button');
  let messageBeforePause = '';
  const pausedBanner = document.getElementById('paused-banner');
  function paused(now) {
    grall.paused = now;
    if (pausedBanner) pausedBanner.hidden = !now;
    for (const button of pauseButtons) button.textContent = now ? 'Go on' : 'Pause';
    if (now) {
      messageBeforePause = grall.message;
      say('Paused: any key, button or tap goes on.');
    } else {
      say(messageBeforePause);
    }
  }
  for (const button of pauseButtons) {
    button.addEventListener('click', () => {
      if (Module._grall_pause_button && grall.status === undefined) Module._grall_pause_button();
      wakeNow();
      if (!document.body.classList.contains('touch')) canvas.focus();
    });
  }

  // A screenshot the program wrote (F12, the button) downloaded under its own numbered name.
  function download(path) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([Module.FS.readFile(path)], { type: 'image/png' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    grall.downloads.push(name);
    notePicture(`screenshot saved: ${name}`);
  }

  // A note over the picture for a few seconds.
  const pictureNote = document.getElementById('picture-note');
  let noteTimer = null;
  function notePicture(text) {
    if (!pictureNote) return;
    pictureNote.textContent = text;
    pictureNote.hidden = false;
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => { pictureNote.hidden = true; }, 3000);
  }
  document.getElementById('screenshot').addEventListener('click', () => {
    if (Module._grall_screenshot_button && grall.status === undefined) Module._grall_screenshot_button();
    wakeNow();
    canvas.focus();
  });

  if (addressError) {
    say(addressError, true);
    grall.status = 2;
    return;
  }

  // The wasm is compiled, and the storage's database opened, while grall.js is read and run,
  // instead of once it has run.
  const compiledWasm = compileWasm();
  const storageDatabase = openStorageDatabase();

  window.Module = {
    arguments: args,
    // As soon as grall.js has run, while the wasm is still being instantiated: the key script and
    // the session's hash come meanwhile instead of after. What goes into the program's files
    // waits for its memory (preRun): the storage, which IDBFS copies in, and the key script.
    preInit: [fetchKeyScript, awaitSha256],
    preRun: [mountStorage, writeKeyScript],
    instantiateWasm(imports, receive) {
      compiledWasm.then((module) => WebAssembly.instantiate(module, imports)
        .then((instance) => ({ instance, module })))
        .then(({ instance, module }) => receive(instance, module), (error) => {
          const what = String((error && error.message) || error);
          fail(`grall: cannot load grall.wasm: ${shownText(what, 200)}`, 1);
        });
      return {};
    },
    onRuntimeInitialized() {
      grall.started = performance.now();
      prepareDataFolder();
      say(storageWarning);
      canvas.focus();
    },
    print: (line) => {
      console.log(line);
      onlinePrinted(line);
    },
    printErr: (line) => {
      console.warn(line);
      if (line.startsWith('grall: ')) lastError = line;
    },
    onAbort: (what) => fail(`grall: the page stopped: ${what}`, 1),
    grallWait: wait,
    grallShow: show,
    grallEnded: ended_,
    grallDownload: download,
    grallLastTick: (tick) => { grall.tick = tick; },
    grallPersist: persist,
    grallPaused: paused,
    grallRunAgain: runAgain,
    grallSha256: () => window.grallSha256,
  };
  window.grallPads.start(wakeNow);
  window.addEventListener('grall-layout', layout);
  setUpOnlineControls();
  layout();
  registerServiceWorker();
})();
