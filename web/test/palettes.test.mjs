// A palette given to the page recolours the sprite on show exactly as
// qubview draws it with the same palette: a palette file of every format
// `tavrick --palette` reads (written by `tavrick --convert-palette`), a PCX
// picture's palette and a DM256 file's, picked with the page's palette
// chooser.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, canvasPixels, dropFiles, expect, expectEqual, firstDifference, pageDir,
         pngPixels, run, sourceDir, tools } from './harness.mjs';

// A palette unlike the picture's own, so a palette that is not taken shows.
function rampPalette() {
  const bytes = new Uint8Array(768);
  for (let i = 0; i < 256; ++i) bytes.set([(i * 7) & 63, 63 - (i & 63), (i >> 2) & 63], 3 * i);
  return bytes;
}

// A DM256 file: 19 bytes of its own, then the 768 values.
function dm256Of(palette) {
  const bytes = new Uint8Array(19 + 768).fill(0x5a, 0, 19);
  bytes.set(palette, 19);
  return bytes;
}

await browserTest('palettes', async ({ open, screenshot, scratch }) => {
  writeFileSync(path.join(scratch, 'ship.pcx'), readFileSync(path.join(sourceDir, 'examples', 'ship.pcx')));
  expectEqual(run(tools.tavrick, ['ship.pcx'], scratch).status, 0, 'tavrick converts ship.pcx');
  writeFileSync(path.join(scratch, 'ramp.qpl'), rampPalette());
  writeFileSync(path.join(scratch, 'ramp.dm'), dm256Of(rampPalette()));
  const formats = ['gpl', 'pal', 'act', 'hex', 'png', 'pcx'];
  for (const ending of formats)
    expectEqual(run(tools.tavrick, ['--convert-palette', 'ramp.qpl', `ramp.${ending}`], scratch).status, 0,
                `tavrick writes ramp.${ending}`);
  // The page's chooser, the file, whether it is a DM256 file, and qubview's
  // options for the same colours.
  const cases = [
    { file: 'ramp.qpl', dm256: false, qubview: ['--palette', 'ramp.qpl'] },
    { file: 'ship.pcx', dm256: false, qubview: ['--palette', 'ship.qpl'] },
    { file: 'ramp.dm', dm256: true, qubview: ['--dm256', 'ramp.dm'] },
    ...formats.map((ending) => ({ file: `ramp.${ending}`, dm256: false, qubview: ['--palette', 'ramp.qpl'] })),
    // Last, so the colours in use below are the sprite's own.
    { file: 'ship.qpl', dm256: false, qubview: ['--palette', 'ship.qpl'] },
  ];

  const page = await open();
  await dropFiles(page, [{ name: 'ship.qub', bytes: readFileSync(path.join(scratch, 'ship.qub')) }]);
  await page.fill('#scale', '1');
  for (const { file, dm256, qubview } of cases) {
    await page.setChecked('#dm256', dm256);
    const opened = page.evaluate(() => new Promise((resolve) =>
      document.getElementById('palette-file').addEventListener('opened', resolve, { once: true })));
    await page.setInputFiles('#palette-file', path.join(scratch, file));
    await opened;
    expectEqual(await page.textContent('#message'), '', `no message for the palette ${file}`);
    const reference = `with-${file}.png`;
    const drawn = run(tools.qubview, [...qubview, '--rgb', 'ship.qub', reference], scratch);
    if (!expectEqual(drawn.status, 0, `qubview draws with ${file} (${drawn.stderr.trim()})`)) continue;
    const shown = await canvasPixels(page, '#sprite');
    const wanted = await pngPixels(page, reference);
    const at = firstDifference(shown.rgba, wanted.rgba);
    expect(at < 0, `with the palette ${file}: the page's pixels differ from qubview's from byte ${at}`);
    await screenshot(page, file);
  }

  // Another form reloads the sprite on show, in the colours in use.
  await page.selectOption('#form', '1');
  await page.waitForFunction(() => document.getElementById('sprite-info').textContent.includes('fast'));
  const fast = await canvasPixels(page, '#sprite');
  expectEqual(run(tools.qubview, ['--palette', 'ship.qpl', '--fast', '--rgb', 'ship.qub', 'fast.png'],
                  scratch).status, 0, 'qubview draws the fast form');
  expect(firstDifference(fast.rgba, (await pngPixels(page, 'fast.png')).rgba) < 0,
         'the fast form of ship.qub as qubview draws it');

  // With an archive open, a palette file picked from disk is still taken
  // from disk.
  await page.selectOption('#form', '0');
  await dropFiles(page, [{ name: 'game.qar', bytes: readFileSync(path.join(pageDir, 'game.qar')) }]);
  const before = await canvasPixels(page, '#sprite');
  const opened = page.evaluate(() => new Promise((resolve) =>
    document.getElementById('palette-file').addEventListener('opened', resolve, { once: true })));
  await page.setInputFiles('#palette-file', path.join(scratch, 'ramp.qpl'));
  await opened;
  expectEqual(await page.textContent('#message'), '', 'a palette from disk over an archive member');
  expect(firstDifference(before.rgba, (await canvasPixels(page, '#sprite')).rgba) >= 0,
         'the archive member recoloured by the palette from disk');
});
