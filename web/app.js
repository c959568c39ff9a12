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

// Control characters in member names shown as C escapes, as `qar list`
// shows them, so a name cannot forge rows.
function printable(name) {
  return name.replace(/[\x00-\x1f\x7f]/g, (c) => {
    if (c === '\n') return '\\n';
    if (c === '\t') return '\\t';
    if (c === '\r') return '\\r';
    return '\\x' + c.charCodeAt(0).toString(16).padStart(2, '0');
  });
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
      memberSize: call('tvMemberSize', 'number', ['number']),
      memberPosition: call('tvMemberPosition', 'number', ['number']),
      openSprite: call('tvOpenSprite', 'number', ['string', 'number']),
      openPalette: call('tvOpenPalette', 'number', ['string', 'number']),
      useArchivePalette: call('tvUseArchivePalette', 'number', []),
      useGreyPalette: call('tvUseGreyPalette', null, []),
      spriteWidth: call('tvSpriteWidth', 'number', []),
      spriteHeight: call('tvSpriteHeight', 'number', []),
      renderSprite: call('tvRenderSprite', 'number', ['number', 'number']),
      convertPcx: call('tvConvertPcx', 'number', ['string']),
    };
    this.spriteName = '';
    this.fs.mkdir(filesFolder);
    this.fs.chdir(filesFolder);
  }

  // Puts a file's bytes into the file system and returns its name there. An
  // archive keeps exactly the ending ".qar", which the library looks for.
  store(name, bytes) {
    let stored = baseName(name);
    if (stored === '.' || stored === '..') stored = 'file';
    if (kindOf(stored) === 'qar') stored = stored.slice(0, -4) + '.qar';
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

  openBytes(name, bytes) {
    const path = this.store(name, bytes);
    this.say('');
    switch (kindOf(name)) {
      case 'qar': return this.openArchive(path);
      case 'qub': return this.openSprite(path);
      case 'pcx': return this.convertPcx(path);
      default: return this.openPalette(path);
    }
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
      for (const cell of [printable(name), this.c.memberSize(position),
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
    const form = Number(byId('form').value);
    const loaded = this.c.openSprite(name, form) === 1;
    this.draw();
    return loaded || this.refused();
  }

  openPalette(path) {
    const kind = kindOf(path) === 'pcx' ? 1 : byId('dm256').checked ? 2 :
      kindOf(path) === 'qpl' ? 0 : 2;
    if (this.c.openPalette(path, kind) !== 1) return this.refused();
    this.draw();
    return true;
  }

  // Converts a PCX picture as `tavrick` does, offers the two files for
  // download and shows the new sprite in the picture's colours.
  convertPcx(path) {
    const printed = [];
    printedLines = printed;
    const status = this.c.convertPcx(path);
    printedLines = null;
    const links = byId('downloads');
    for (const link of links.querySelectorAll('a')) URL.revokeObjectURL(link.href);
    links.replaceChildren();
    if (status !== 0) {
      this.say(printed.join('\n') || 'The converter failed.');
      return false;
    }
    const stem = path.slice(0, -3);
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
    this.c.openPalette(path, 1);
    return this.loadSprite(stem + 'qub', baseName(stem + 'qub'));
  }

  // Draws the sprite through the palette over the chosen background,
  // scaled by whole pixels.
  draw() {
    const canvas = byId('sprite');
    const background = Math.min(255, Math.max(0, Number(byId('background').value) | 0));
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
    const scale = Math.min(16, Math.max(1, Number(byId('scale').value) | 0));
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
    info.textContent = printable(this.spriteName) + ': ' + width + ' \u00d7 ' + height +
      (byId('form').value === '1' ? ', fast form' : ', normal form');
  }
}

function wireViewer(viewer) {
  const openAll = async (files) => {
    for (const file of files) await viewer.openFile(file);
  };
  byId('files').addEventListener('change', (event) => openAll(event.target.files));
  byId('palette-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) viewer.openPalette(viewer.store(file.name, new Uint8Array(await file.arrayBuffer())));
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
  byId('form').addEventListener('change', () => {
    const chosen = byId('members').querySelector('tr.chosen');
    if (chosen) viewer.showMember(chosen.dataset.member, chosen);
  });
  byId('grey').addEventListener('click', () => {
    viewer.c.useGreyPalette();
    viewer.draw();
  });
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
  return module;
});
window.tavrickReady = tavrickReady;
