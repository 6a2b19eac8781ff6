// The page's pads: the on-screen pads of a touch screen and the browser's gamepads. What a button
// types is the program's to say (gamepad_web.cpp, with the desktop's table in gamepad.cpp); this
// script only reads the fingers and the gamepads, hands each press and release to the program by
// the button's number in the browser's standard gamepad layout, shows which buttons are held,
// labels them with the keys they type, and lays the pads out beside the picture.
'use strict';
(function () {
  // The standard gamepad layout's numbers (the W3C Gamepad "standard" mapping).
  const STANDARD = { a: 0, b: 1, x: 2, y: 3, back: 8, start: 9, up: 12, down: 13, left: 14, right: 15 };
  const FACE = ['a', 'b', 'x', 'y', 'back', 'start'];
  const BROWSER_PADS = 4;
  const AXIS = 32767;
  // The pads' idea of the screen (gamepad.h's PadScreen): a two-player game shows both pads.
  const TWO_PLAYER_GAME = 7;
  // A screen as wide as this on its shorter side is a tablet's, with room for two pads.
  const TABLET_SIDE = 600;
  const DISCOVER_EVERY_MS = 500;

  const body = document.body;
  let wake = () => {};
  const running = () => window.Module && Module._grall_touch_button && window.grall &&
    grall.status === undefined;

  // ---- the layout ---------------------------------------------------------------------------

  let padScreen = -1;
  function touchMode() {
    if (body.classList.contains('touch')) return;
    body.classList.add('touch');
    arrange();
  }
  function arrange() {
    const wide = window.innerWidth > window.innerHeight;
    const tablet = Math.min(window.innerWidth, window.innerHeight) >= TABLET_SIDE;
    body.classList.toggle('sideways', wide);
    body.classList.toggle('tablet', tablet);
    body.classList.toggle('two-pads', tablet && padScreen === TWO_PLAYER_GAME);
    window.dispatchEvent(new Event('grall-layout'));
  }
  // A phone or a tablet (a finger its main pointer); a computer with a touch screen besides its
  // mouse shows the pads from its first touch.
  if (window.matchMedia('(pointer: coarse)').matches) touchMode();
  window.addEventListener('resize', arrange);

  // ---- the on-screen pads -------------------------------------------------------------------

  const controls = new Map();  // element: { player, button, held }
  for (const element of document.querySelectorAll('[data-control]')) {
    const [, player, name] = /^p([12])-([a-z]+)$/.exec(element.dataset.control);
    controls.set(element, { player: Number(player), name, button: STANDARD[name], held: 0 });
  }

  function hold(element, down) {
    const control = controls.get(element);
    const before = control.held;
    control.held = Math.max(0, control.held + (down ? 1 : -1));
    if ((before === 0) === (control.held === 0)) return;  // another finger holds it still
    element.classList.toggle('pressed', control.held > 0);
    if (!running()) return;
    Module._grall_touch_button(control.player, control.button, down ? 1 : 0);
    wake();
  }

  // Each finger holds the control under it; sliding over the pad moves it to the next one, so a
  // thumb can roll from one direction to another.
  const fingers = new Map();  // pointerId: element
  function controlAt(x, y) {
    const element = document.elementFromPoint(x, y);
    const control = element && element.closest('[data-control]');
    return control && controls.has(control) ? control : null;
  }
  document.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch') touchMode();
    const control = controlAt(event.clientX, event.clientY);
    if (!control) return;
    event.preventDefault();
    fingers.set(event.pointerId, control);
    hold(control, true);
  });
  document.addEventListener('pointermove', (event) => {
    const held = fingers.get(event.pointerId);
    if (!held) return;
    const control = controlAt(event.clientX, event.clientY);
    if (!control || control === held || control.closest('.pad') !== held.closest('.pad')) return;
    fingers.set(event.pointerId, control);
    hold(held, false);
    hold(control, true);
  });
  const letGo = (event) => {
    const held = fingers.get(event.pointerId);
    if (!held) return;
    fingers.delete(event.pointerId);
    hold(held, false);
  };
  document.addEventListener('pointerup', letGo);
  document.addEventListener('pointercancel', letGo);
  for (const element of controls.keys()) {
    element.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // Each button shows the key it types on the screen in force (the options' letters, "Enter" in
  // a one-player game, "Q" for player 1 of two).
  function label() {
    for (const [element, control] of controls) {
      if (!FACE.includes(control.name)) continue;
      const text = Module.UTF8ToString(Module._grall_pad_label(control.player, control.button));
      const small = element.querySelector('small');
      if (small.textContent !== text) small.textContent = text;
    }
  }

  // ---- the browser's gamepads ---------------------------------------------------------------

  const known = [];  // by the browser's number: { buttons: [], x, y }
  const noted = new Set();
  let pollTimer = null;

  function pollGamepads() {
    pollTimer = null;
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    let any = false;
    let changed = false;
    for (let i = 0; i < BROWSER_PADS; i += 1) {
      const pad = pads[i];
      if (!pad || !pad.connected || pad.mapping !== 'standard') {
        if (pad && pad.connected && !noted.has(pad.id)) {
          noted.add(pad.id);
          console.warn(`grall: the pad '${pad.id}' has no standard mapping in this browser; it is left out`);
        }
        if (known[i]) {
          known[i] = null;
          if (running()) Module._grall_gamepad_gone(i);
          changed = true;
        }
        continue;
      }
      any = true;
      if (!running()) continue;
      const was = known[i] || (known[i] = { buttons: [], x: 0, y: 0 });
      for (let b = 0; b < pad.buttons.length; b += 1) {
        const down = Boolean(pad.buttons[b] && pad.buttons[b].pressed);
        if (down === Boolean(was.buttons[b])) continue;
        was.buttons[b] = down;
        Module._grall_gamepad_button(i, b, down ? 1 : 0);
        changed = true;
      }
      const x = Math.round((pad.axes[0] || 0) * AXIS);
      const y = Math.round((pad.axes[1] || 0) * AXIS);
      if (x !== was.x || y !== was.y) {
        was.x = x;
        was.y = y;
        Module._grall_gamepad_stick(i, x, y);
        changed = true;
      }
    }
    if (changed) wake();
    // A pad is read at every frame of the browser's while one is there, else looked for now and
    // then (a browser shows a pad only once a button of it was pressed).
    if (any) requestAnimationFrame(pollGamepads);
    else pollTimer = setTimeout(pollGamepads, DISCOVER_EVERY_MS);
  }
  window.addEventListener('gamepadconnected', () => {
    if (pollTimer === null) return;
    clearTimeout(pollTimer);
    pollGamepads();
  });

  window.grallPads = {
    start(wakeNow) {
      wake = wakeNow;
      pollGamepads();
    },
    // After each picture: the pads follow the screen the program is on.
    follow() {
      if (!body.classList.contains('touch') || !running()) return;
      const screen = Module._grall_pad_screen();
      if (screen !== padScreen) {
        padScreen = screen;
        arrange();
      }
      label();
    },
  };
})();
