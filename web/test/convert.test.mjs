// A PCX picture dropped on the page converts to the sprite and palette
// files that `tavrick` writes, byte for byte, offered for download; a
// picture the converter refuses shows the converter's own line and offers
// nothing.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, dropFiles, expect, expectEqual, firstDifference, pageDir, run, sourceDir,
         tools } from './harness.mjs';

const pictures = [
  'examples/ship.pcx',
  'tests/data/writers/pillow/7x5-odd.pcx',
  'tests/data/writers/netpbm/9x6-offset.pcx',
  'tests/data/writers/imagemagick/320x204-largest.pcx',
];
const refused = [
  'tests/data/bad/shorter-than-header.pcx',
  'tests/data/bad/y2-above-y1.pcx',
  'tests/data/writers/pillow/toolarge-321x204.pcx',
];

// What tavrick makes of a picture in a folder of its own: its status, its
// line and the bytes of the two files.
function converted(scratch, picture, index) {
  const folder = path.join(scratch, `native-${index}`);
  mkdirSync(folder);
  const name = path.basename(picture);
  writeFileSync(path.join(folder, name), readFileSync(path.join(sourceDir, picture)));
  const result = run(tools.tavrick, [name], folder);
  const read = (ending) => {
    try {
      return readFileSync(path.join(folder, name.slice(0, -3) + ending));
    } catch {
      return null;
    }
  };
  return { ...result, qub: read('qub'), qpl: read('qpl') };
}

// The files the page offers: ending -> bytes.
async function downloads(page) {
  return page.evaluate(async () => {
    const offered = {};
    for (const link of document.querySelectorAll('#downloads a')) {
      const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      offered[link.dataset.ending] = { name: link.download, bytes: Array.from(bytes) };
    }
    return offered;
  });
}

await browserTest('convert', async ({ open, screenshot, scratch }) => {
  const page = await open();
  let index = 0;
  for (const picture of pictures) {
    const native = converted(scratch, picture, index++);
    expectEqual(native.status, 0, `tavrick converts ${picture}`);
    await dropFiles(page, [{ name: path.basename(picture), bytes: readFileSync(path.join(sourceDir, picture)) }]);
    expectEqual(await page.textContent('#message'), '', `no message for ${picture}`);
    const offered = await downloads(page);
    for (const ending of ['qub', 'qpl']) {
      const file = offered[ending];
      if (!expect(file, `${picture}: the page offers a .${ending}`)) continue;
      expectEqual(file.name, path.basename(picture).slice(0, -3) + ending, `${picture}: the download's name`);
      const at = firstDifference(Uint8Array.from(file.bytes), native[ending]);
      expect(at < 0, `${picture}: the page's .${ending} differs from tavrick's from byte ${at}`);
    }
    const shown = await page.$eval('#sprite', (canvas) => canvas.width > 0 && canvas.height > 0);
    expect(shown, `${picture}: the new sprite is shown`);
  }
  await screenshot(page, 'ship');

  for (const picture of refused) {
    const native = converted(scratch, picture, index++);
    expect(native.qub === null && native.qpl === null, `tavrick writes nothing for ${picture}`);
    await dropFiles(page, [{ name: path.basename(picture), bytes: readFileSync(path.join(sourceDir, picture)) }]);
    expectEqual(await page.textContent('#message'), (native.stdout + native.stderr).trimEnd(), `the lines shown for ${picture}`);
    expectEqual(await page.$$eval('#downloads a', (links) => links.length), 0, `no download for ${picture}`);
  }
  await screenshot(page, 'refused');

  // The downloads belong to the last conversion: opening any other file
  // takes them away.
  const ship = readFileSync(path.join(sourceDir, 'examples', 'ship.pcx'));
  const linkCount = () => page.$$eval('#downloads a', (links) => links.length);
  const nativeShip = converted(scratch, 'examples/ship.pcx', index++);
  const others = [
    { name: 'ship.qub', bytes: nativeShip.qub },
    { name: 'ship.qpl', bytes: nativeShip.qpl },
    { name: 'game.qar', bytes: readFileSync(path.join(pageDir, 'game.qar')) },
  ];
  for (const other of others) {
    await dropFiles(page, [{ name: 'ship.pcx', bytes: ship }]);
    expectEqual(await linkCount(), 2, `ship.pcx offers its two files before ${other.name}`);
    await dropFiles(page, [other]);
    expectEqual(await linkCount(), 0, `no download of ship.pcx's files after ${other.name}`);
  }

  // The scale takes 1 to 16 and the background 0 to 255; a value outside
  // says so and the nearest one is drawn.
  await dropFiles(page, [{ name: 'ship.pcx', bytes: ship }]);
  const fields = [
    { id: 'scale', value: '17', problem: 'The scale takes a whole number from 1 to 16.', drawnScale: '16' },
    { id: 'scale', value: '0', problem: 'The scale takes a whole number from 1 to 16.', drawnScale: '1' },
    { id: 'scale', value: '3', problem: '', drawnScale: '3' },
    { id: 'background', value: '256', problem: 'The background colour takes a whole number from 0 to 255.' },
    { id: 'background', value: '-1', problem: 'The background colour takes a whole number from 0 to 255.' },
    { id: 'background', value: '255', problem: '' },
  ];
  for (const { id, value, problem, drawnScale } of fields) {
    await page.fill(`#${id}`, value);
    expectEqual(await page.textContent(`#${id}-problem`), problem, `what ${id} ${value} says`);
    if (drawnScale)
      expectEqual(await page.$eval('#sprite', (canvas) => canvas.dataset.scale), drawnScale,
                  `the scale drawn for ${value}`);
  }
  await page.fill('#scale', '20');
  await screenshot(page, 'fields');
});
