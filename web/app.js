// The page around the library: opens the files a user drops or picks, shows
// what they hold, and runs the game. Every file is put into the module's
// in-memory file system first; the C++ side reads it from there with the
// library's own code.
'use strict';

const byId = (id) => document.getElementById(id);

// Files the user gives the page live here, under their own base names; it
// is the module's current folder, so the library's messages name a file as
// the user knows it, as the tools do when run beside it.
const filesFolder = '/files';

// A file's kind by its ending, in any case.
function kindOf(name) {
  const ending = name.toLowerCase().match(/\.([^.]*)$/);
  return ending ? ending[1] : '';
}

// The last path part of a name, so a file from anywhere lands in the folder.
function baseName(name) {
  const parts = String(name).split(/[\\/]/);
  return parts[parts.length - 1] || 'file';
}

class Viewer {
  constructor(module) {
    this.module = module;
    this.fs = module.FS;
    const call = (name, result, args) => module.cwrap(name, result, args);
    this.c = {
      message: call('tvMessage', 'string', []),
      openArchive: call('tvOpenArchive', 'number', ['string']),
      closeArchive: call('tvCloseArchive', null, []),
      memberName: call('tvMemberName', 'string', ['number']),
      printable: call('tvPrintable', 'string', ['string']),
      memberSize: call('tvMemberSize', 'number', ['number']),
      memberPosition: call('tvMemberPosition', 'number', ['number']),
      openSprite: call('tvOpenSprite', 'number', ['string', 'number']),
      openPalette: call('tvOpenPalette', 'number', ['string', 'number']),
      useArchivePalette: call('tvUseArchivePalette', 'number', []),
      useGreyPalette: call('tvUseGreyPalette', null, []),
      spriteWidth: call('tvSpriteWidth', 'number', []),
      spriteHeight: call('tvSpriteHeight', 'number', []),
      renderSprite: call('tvRenderSprite', 'number', ['number', 'number']),
      convertPicture: call('tvConvertPicture', 'number', ['string']),
    };
    this.spriteName = '';
    this.spriteSource = '';
    this.fs.mkdir(filesFolder);
    this.fs.chdir(filesFolder);
  }

  // Puts a file's bytes into the file system and returns its name there;
  // the viewers' core takes an archive's ending in any letter case.
  store(name, bytes) {
    let stored = baseName(name);
    if (stored === '.' || stored === '..') stored = 'file';
    this.fs.writeFile(stored, bytes);
    return stored;
  }

  say(text) {
    byId('message').textContent = text;
  }

  // The library's reason for the last refusal, or the converter's printed
  // line, shown on the page.
  refused() {
    this.say(this.c.message());
    return false;
  }

  async openFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return this.openBytes(file.name, bytes);
  }

  // A file opened from the drop zone or the file chooser; whatever it is,
  // the downloads of an earlier conversion go.
  openBytes(name, bytes) {
    this.dropDownloads();
    const path = this.store(name, bytes);
    this.say('');
    switch (kindOf(name)) {
      case 'qar': return this.openArchive(path);
      case 'qub': return this.openSprite(path);
      case 'pcx':
      case 'png': return this.convertPicture(path);
      default: return this.openPalette(path);
    }
  }

  dropDownloads() {
    const links = byId('downloads');
    for (const link of links.querySelectorAll('a')) URL.revokeObjectURL(link.href);
    links.replaceChildren();
  }

  openArchive(path) {
    const count = this.c.openArchive(path);
    const table = byId('members');
    table.replaceChildren();
    byId('archive').hidden = count < 0;
    if (count < 0) return this.refused();
    byId('archive-name').textContent = baseName(path);
    this.c.useArchivePalette();
    for (let position = 0; position < count; ++position) {
      const row = table.insertRow();
      const name = this.c.memberName(position);
      row.dataset.member = name;
      for (const cell of [this.c.printable(name), this.c.memberSize(position),
                          this.c.memberPosition(position)])
        row.insertCell().textContent = String(cell);
      row.addEventListener('click', () => this.showMember(name, row));
    }
    // The first sprite member is shown straight away.
    const first = [...table.rows].find((row) => kindOf(row.dataset.member) === 'qub');
    if (first) this.showMember(first.dataset.member, first);
    return true;
  }

  showMember(name, row) {
    for (const other of byId('members').rows) other.classList.toggle('chosen', other === row);
    return this.loadSprite(name, name);
  }

  openSprite(path) {
    this.c.closeArchive();
    byId('archive').hidden = true;
    return this.loadSprite(path, baseName(path));
  }

  loadSprite(name, shownName) {
    this.spriteName = shownName;
    this.spriteSource = name;
    const form = Number(byId('form').value);
    const loaded = this.c.openSprite(name, form) === 1;
    this.draw();
    return loaded || this.refused();
  }

  // A palette file of any format `tavrick --palette` reads, by its ending,
  // or a DM256 file when the box says so.
  openPalette(path) {
    const kind = byId('dm256').checked ? 2 : 0;
    if (this.c.openPalette(path, kind) !== 1) return this.refused();
    this.draw();
    return true;
  }

  // Converts a PCX or PNG picture as `tavrick` does, offers the two files
  // for download and shows the new sprite in its palette's colours.
  convertPicture(path) {
    const printed = [];
    printedLines = printed;
    const status = this.c.convertPicture(path);
    printedLines = null;
    const links = byId('downloads');
    if (status !== 0) {
      this.say(printed.join('\n') || 'The converter failed.');
      return false;
    }
    const stem = path.slice(0, -3);
    const notes = printed.join('\n');
    for (const ending of ['qub', 'qpl']) {
      const bytes = this.fs.readFile(stem + ending);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      link.download = baseName(stem + ending);
      link.textContent = 'download ' + link.download + ' (' + bytes.length + ' bytes)';
      link.dataset.ending = ending;
      links.append(link);
    }
    this.c.closeArchive();
    byId('archive').hidden = true;
    this.c.openPalette(stem + 'qpl', 0);
    const loaded = this.loadSprite(stem + 'qub', baseName(stem + 'qub'));
    // The converter's notes (a PCX without its palette marker) stay shown.
    if (loaded && notes) this.say(notes);
    return loaded;
  }

  // Draws the sprite through the palette over the chosen background,
  // scaled by whole pixels.
  draw() {
    const canvas = byId('sprite');
    const background = fieldValue('background');
    const masked = byId('masked').checked ? 1 : 0;
    const pointer = this.c.renderSprite(background, masked);
    const info = byId('sprite-info');
    if (pointer === 0) {
      canvas.width = canvas.height = 0;
      info.textContent = '';
      return;
    }
    const width = this.c.spriteWidth();
    const height = this.c.spriteHeight();
    const scale = fieldValue('scale');
    const pixels = new ImageData(
      new Uint8ClampedArray(this.module.HEAPU8.buffer, pointer, width * height * 4).slice(),
      width, height);
    const picture = document.createElement('canvas');
    picture.width = width;
    picture.height = height;
    picture.getContext('2d').putImageData(pixels, 0, 0);
    canvas.width = width * scale;
    canvas.height = height * scale;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    canvas.dataset.scale = String(scale);
    info.textContent = this.c.printable(this.spriteName) + ': ' + width + ' \u00d7 ' + height +
      (byId('form').value === '1' ? ', fast form' : ', normal form');
  }
}

// The number fields and what they take; a value outside says so beside the
// field, and the nearest value taken is used.
const fieldRanges = {
  scale: { least: 1, most: 16, what: 'The scale' },
  background: { least: 0, most: 255, what: 'The background colour' },
};

function fieldValue(id) {
  const { least, most, what } = fieldRanges[id];
  const field = byId(id);
  const value = Number(field.value);
  const taken = Number.isInteger(value) && value >= least && value <= most && field.value !== '';
  const problem = taken ? '' : `${what} takes a whole number from ${least} to ${most}.`;
  field.setCustomValidity(problem);
  byId(id + '-problem').textContent = problem;
  if (taken) return value;
  return Number.isFinite(value) ? Math.min(most, Math.max(least, Math.round(value))) : least;
}

function wireViewer(viewer) {
  // A file that cannot even be read is named on the page, and the next one
  // is opened all the same.
  const openAll = async (files) => {
    for (const file of files) {
      try {
        await viewer.openFile(file);
      } catch (error) {
        viewer.dropDownloads();
        viewer.say(baseName(file.name) + ': ' + (error.message || error));
      }
    }
  };
  byId('files').addEventListener('change', (event) => openAll(event.target.files));
  byId('palette-file').addEventListener('change', async (event) => {
    const chooser = event.target;
    const file = chooser.files[0];
    if (file) viewer.openPalette(viewer.store(file.name, new Uint8Array(await file.arrayBuffer())));
    chooser.dispatchEvent(new Event('opened'));
  });
  const drop = byId('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    // 'opened' tells a waiting script that the files were dealt with.
    openAll(event.dataTransfer.files).finally(() => drop.dispatchEvent(new Event('opened')));
  });
  for (const id of ['scale', 'background', 'masked'])
    byId(id).addEventListener('input', () => viewer.draw());
  // Another form loads the sprite on show again.
  byId('form').addEventListener('change', () => {
    if (viewer.spriteSource) viewer.loadSprite(viewer.spriteSource, viewer.spriteName);
  });
  byId('grey').addEventListener('click', () => {
    viewer.c.useGreyPalette();
    viewer.draw();
  });
}

// DOM key values and the input interface's names for them; letters, digits
// and F1 to F12 are their own names in lower case.
const keyNames = {
  ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down',
  ' ': 'space', Escape: 'escape', Enter: 'enter', Tab: 'tab', Backspace: 'backspace',
};
const domKeys = Object.fromEntries(Object.entries(keyNames).map(([dom, name]) => [name, dom]));

function keyName(key) {
  if (keyNames[key]) return keyNames[key];
  if (/^(F([1-9]|1[0-2])|[a-zA-Z0-9])$/.test(key)) return key.toLowerCase();
  return null;
}

// The DOM key value a script's key name stands for.
function domKey(name) {
  if (domKeys[name]) return domKeys[name];
  return /^f([1-9]|1[0-2])$/.test(name) ? name.toUpperCase() : name;
}

// The game in the page: the animation frames drive its fixed steps, the
// canvas's keyboard events reach it through the input interface, and each
// frame drawn is put on the canvas as the visible page's RGBA.
class GameHost {
  constructor(module, canvas) {
    this.module = module;
    this.canvas = canvas;
    const call = (name, result, args) => module.cwrap(name, result, args);
    this.c = {
      load: call('tvGameLoad', 'number', ['string']),
      message: call('tvGameMessage', 'string', []),
      start: call('tvGameStart', null, ['number', 'number', 'number']),
      key: call('tvGameKey', null, ['string', 'number']),
      focus: call('tvGameFocus', null, ['number']),
      quit: call('tvGameQuit', null, []),
      quitRequested: call('tvGameQuitRequested', 'number', []),
      step: call('tvGameStep', null, []),
      playedStep: call('tvGamePlayedStep', null, ['number']),
      advance: call('tvGameAdvance', 'number', ['number']),
      frame: call('tvGameFrame', 'number', []),
      width: call('tvGameWidth', 'number', []),
      height: call('tvGameHeight', 'number', []),
      scriptParse: call('tvScriptParse', 'number', ['string']),
      scriptStep: call('tvScriptStep', 'number', ['number']),
      scriptKind: call('tvScriptKind', 'number', ['number']),
      scriptKey: call('tvScriptKey', 'string', ['number']),
      fadeSteps: call('tvGameFadeSteps', 'number', []),
      steps: call('tvGameSteps', 'number', []),
    };
    this.image = new ImageData(this.c.width(), this.c.height());
    canvas.width = this.image.width;
    canvas.height = this.image.height;
    this.context = canvas.getContext('2d');
    canvas.addEventListener('keydown', (event) => this.onKey(event, 1));
    canvas.addEventListener('keyup', (event) => this.onKey(event, 0));
    this.running = false;
  }

  onKey(event, down) {
    const name = keyName(event.key);
    if (name === null) return;
    event.preventDefault();
    // A held key's repeats are not new presses.
    if (down && event.repeat) return;
    this.c.key(name, down);
    if (down && name === 'escape') this.c.quit();
  }

  // Darkens the last frame and writes `title` and `line` over it.
  overlay(title, line) {
    const { width, height } = this.canvas;
    const context = this.context;
    context.putImageData(this.image, 0, 0);
    context.fillStyle = 'rgba(0, 0, 0, 0.5)';
    context.fillRect(0, 0, width, height);
    context.fillStyle = '#ffffff';
    context.textAlign = 'center';
    context.font = 'bold 20px ui-monospace, monospace';
    context.fillText(title, width / 2, height / 2 - 6);
    context.font = '10px ui-monospace, monospace';
    context.fillText(line, width / 2, height / 2 + 14);
  }

  // Fetches the game's archive beside the page and loads its art.
  async load() {
    const response = await fetch('game.qar');
    if (!response.ok) throw new Error('game.qar: ' + response.status + ' ' + response.statusText);
    this.module.FS.writeFile('/game.qar', new Uint8Array(await response.arrayBuffer()));
    if (this.c.load('/game.qar') !== 1) throw new Error(this.c.message());
  }

  start(seed, enemies, endless = false) {
    this.c.start(seed, enemies, endless ? 1 : 0);
  }

  present() {
    const pointer = this.c.frame();
    this.image.data.set(this.module.HEAPU8.subarray(pointer, pointer + this.image.data.length));
    this.context.putImageData(this.image, 0, 0);
  }

  // Plays at the game's own speed: as many steps each animation frame as
  // the time since the last one holds.
  play(onEnd) {
    let last = null;
    this.running = true;
    const frame = (now) => {
      if (!this.running) return;
      if (this.c.quitRequested()) {
        this.running = false;
        return onEnd();
      }
      if (this.c.advance(last === null ? 0 : now - last) > 0) this.present();
      last = now;
      requestAnimationFrame(frame);
    };
    this.present();
    requestAnimationFrame(frame);
  }

  // Plays a key script as a headless run does, one step each animation
  // frame: before each step its events reach the canvas as keyboard events,
  // and a quit ends the run. `deliver(step, events)`, when given, delivers a
  // step's key events itself (a test types them as real keys). Resolves to
  // the steps taken, once the last frame is on the canvas.
  playScript(text, frames, deliver) {
    const count = this.c.scriptParse(text);
    if (count < 0) throw new Error('key script: ' + this.c.message());
    const events = [];
    for (let i = 0; i < count; ++i)
      events.push({ step: this.c.scriptStep(i), kind: this.c.scriptKind(i), key: this.c.scriptKey(i) });
    const dispatch = async (step, due) => {
      for (const { kind, key } of due)
        this.canvas.dispatchEvent(new KeyboardEvent(kind === 0 ? 'keydown' : 'keyup', { key: domKey(key) }));
    };
    const focusLost = 3;
    const focusGained = 4;
    const keys = deliver ?? dispatch;
    let next = 0;
    let done = 0;
    this.canvas.focus();
    return new Promise((resolve, reject) => {
      const frame = async () => {
        const due = [];
        while (next < events.length && events[next].step <= done) due.push(events[next++]);
        if (due.some(({ kind }) => kind === 2)) this.c.quit();
        for (const { kind } of due)
          if (kind === focusLost || kind === focusGained) this.c.focus(kind === focusGained ? 1 : 0);
        await keys(done, due.filter(({ kind }) => kind === 0 || kind === 1));
        if (done < frames && !this.c.quitRequested()) {
          this.c.step();
          ++done;
          requestAnimationFrame(() => frame().catch(reject));
          return;
        }
        this.present();
        resolve(done);
      };
      requestAnimationFrame(() => frame().catch(reject));
    });
  }

  // The milliseconds `frames` frames of play take after the fade in, as the
  // native benchmark plays them (an endless game, the benchmarks' player
  // weaving and firing): all of each frame (its step, then its conversion
  // to RGBA), and the steps and the conversions of as many more frames each
  // on their own. `restart()` starts the game anew: the frames are first
  // played once untimed, so that the browser's optimising compiler has
  // taken the module's code, as a native program's is from its start, and
  // timed in a fresh game.
  benchmark(frames, restart) {
    const time = (work) => {
      const begin = performance.now();
      for (let i = 0; i < frames; ++i) work();
      return performance.now() - begin;
    };
    let played = 0;
    const step = () => this.c.playedStep(played++);
    const frame = () => {
      step();
      this.c.frame();
    };
    const fadeIn = () => {
      played = 0;
      for (let i = this.c.fadeSteps(); i > 0; --i) step();
    };
    fadeIn();
    time(frame);
    restart();
    fadeIn();
    const milliseconds = time(frame);
    const steps = time(step);
    const conversion = time(() => this.c.frame());
    this.present();
    return { milliseconds, step: steps, conversion };
  }
}

// The game's run as the address asks: ?seed=N&enemies=N, and for tests
// script=FILE&frames=N (a scripted run) or bench=N (a timed one).
async function startGame(module) {
  const status = byId('game-status');
  const options = new URLSearchParams(location.search);
  const host = new GameHost(module, byId('game'));
  window.tavrickGame = host;
  try {
    await host.load();
  } catch (error) {
    status.textContent = 'The game cannot start: ' + error.message;
    return { error: error.message };
  }
  const seed = Number(options.get('seed') ?? 1);
  const enemies = Number(options.get('enemies') ?? 6);
  host.start(seed, enemies);
  if (options.has('script')) {
    const text = await (await fetch(options.get('script'))).text();
    const steps = await host.playScript(text, Number(options.get('frames') ?? 0),
                                        window.tavrickDeliverKeys);
    return { steps };
  }
  if (options.has('bench')) {
    const frames = Number(options.get('bench'));
    host.start(seed, enemies, true);
    return { frames, ...host.benchmark(frames, () => host.start(seed, enemies, true)) };
  }
  return playLive(host, status, () => host.start(seed, enemies));
}

// The game as a person plays it: it starts on a click on the picture,
// pauses when the page loses the keyboard (another window, another tab, a
// click elsewhere: the game's step then stands still and writes "PAUSED"),
// saying so below, and goes on or starts again on a click.
function playLive(host, status, startAgain) {
  let state = 'waiting';
  const ended = () => {
    state = 'ended';
    status.textContent = 'Game ended. Click the picture to play again.';
  };
  const go = () => {
    if (state === 'ended') startAgain();
    const resumed = state === 'paused';
    state = 'playing';
    status.textContent = '';
    host.canvas.focus();
    host.c.focus(1);
    if (!resumed) host.play(ended);
  };
  const pause = () => {
    if (state !== 'playing') return;
    state = 'paused';
    host.c.focus(0);
    status.textContent = 'Paused: the page lost the keyboard. Click the picture to go on.';
  };
  host.canvas.addEventListener('click', () => {
    if (state !== 'playing') go();
  });
  host.canvas.addEventListener('blur', pause);
  window.addEventListener('blur', pause);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) pause();
  });
  host.present();
  host.overlay('CLICK TO PLAY', 'arrow keys move, space fires');
  status.textContent = 'Click the picture to start.';
  window.tavrickGameState = () => state;
  return { waiting: true };
}

// The module's printed lines go to whoever collects them at the time (the
// converter's messages), else to the console.
let printedLines = null;
const tavrickReady = createTavrick({
  print: (text) => (printedLines ? printedLines.push(text) : console.log(text)),
  printErr: (text) => (printedLines ? printedLines.push(text) : console.warn(text)),
}).then((module) => {
  const viewer = new Viewer(module);
  wireViewer(viewer);
  window.tavrickViewer = viewer;
  window.tavrickGameRun = startGame(module);
  return module;
});
window.tavrickReady = tavrickReady;
