// Dropping the game's archive on the page lists its members as `qar list`
// does, and shows each sprite member in every form and drawing mode exactly
// as qubview draws it with the archive's palette.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, canvasPixels, dropFiles, expect, expectEqual, firstDifference,
         pageDir, pngPixels, run, tools } from './harness.mjs';

const archiveName = 'game.qar';

// How each sprite member is drawn: the form, colour 0 transparent or not,
// the page colour under it and the scale.
const drawings = [
  { fast: false, masked: false, background: 0, scale: 1 },
  { fast: false, masked: true, background: 77, scale: 1 },
  { fast: true, masked: false, background: 200, scale: 1 },
  { fast: true, masked: true, background: 5, scale: 3 },
];

// `qar list`'s lines after its two blank ones: name, size, position.
function listing(text) {
  return text.split('\n').filter((line) => line.length > 0).map((line) => line.split('\t'));
}

await browserTest('archive', async ({ open, screenshot, scratch }) => {
  const bytes = readFileSync(path.join(pageDir, archiveName));
  writeFileSync(path.join(scratch, archiveName), bytes);
  const listed = run(tools.qar, ['list', archiveName], scratch);
  expectEqual(listed.status, 0, 'qar list of the bundled archive');
  const expected = listing(listed.stdout);
  const sprites = expected.map(([name]) => name).filter((name) => name.endsWith('.qub'));
  const palettes = expected.map(([name]) => name).filter((name) => name.endsWith('.qpl'));
  expect(sprites.length > 0 && palettes.length === 1,
         `the bundled archive holds sprites and one palette (${expected.length} members)`);

  const page = await open();
  await dropFiles(page, [{ name: archiveName, bytes }]);
  const rows = await page.$$eval('#members tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  expectEqual(JSON.stringify(rows), JSON.stringify(expected), 'the members as qar list shows them');
  expectEqual(await page.textContent('#message'), '', 'no message for a sound archive');

  for (const sprite of sprites) {
    for (const { fast, masked, background, scale } of drawings) {
      const label = `${sprite} ${fast ? 'fast' : 'normal'}${masked ? ' masked' : ''} on ${background}, ${scale}x`;
      await page.fill('#scale', String(scale));
      await page.selectOption('#form', fast ? '1' : '0');
      await page.fill('#background', String(background));
      await page.setChecked('#masked', masked);
      await page.click(`#members tr[data-member="${sprite}"]`);
      const shown = await canvasPixels(page, '#sprite');

      const reference = `${sprite}-${fast}-${masked}-${background}-${scale}.png`;
      const drawn = run(tools.qubview, ['--archive', archiveName, '--palette', palettes[0], '--rgb',
                                        '--background', String(background), '--scale', String(scale),
                                        ...(fast ? ['--fast'] : []), ...(masked ? ['--masked'] : []),
                                        sprite, reference], scratch);
      if (!expectEqual(drawn.status, 0, `qubview draws ${label} (${drawn.stderr.trim()})`)) continue;
      const wanted = await pngPixels(page, reference);
      expectEqual(`${shown.width}x${shown.height}`, `${wanted.width}x${wanted.height}`, `the size of ${label}`);
      const at = firstDifference(shown.rgba, wanted.rgba);
      expect(at < 0, `${label}: the page's pixels differ from qubview's from byte ${at}`);
    }
  }
  await page.selectOption('#form', '0');
  await page.fill('#scale', '4');
  await page.click(`#members tr[data-member="${sprites[0]}"]`);
  await screenshot(page, 'members');
  const shownFromLowerCase = await canvasPixels(page, '#sprite');

  // The same archive under an upper-case ending, as DOS tools name it, is
  // stored and opened under its own name: the same members, the same palette.
  await dropFiles(page, [{ name: 'GAME.QAR', bytes }]);
  const upperRows = await page.$$eval('#members tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  expectEqual(JSON.stringify(upperRows), JSON.stringify(expected), 'the members of GAME.QAR');
  expectEqual(await page.textContent('#message'), '', 'no message for GAME.QAR');
  expect(await page.evaluate(() => window.tavrickViewer.fs.analyzePath('/files/GAME.QAR').exists),
         'GAME.QAR stored under its own name');
  await page.click(`#members tr[data-member="${sprites[0]}"]`);
  const shownFromUpperCase = await canvasPixels(page, '#sprite');
  expect(firstDifference(shownFromUpperCase.rgba, shownFromLowerCase.rgba) < 0,
         `${sprites[0]} of GAME.QAR drawn as from game.qar`);

  // Member names with control characters are listed with the escapes qar
  // uses, so no name can forge a row.
  const forged = Buffer.from(bytes);
  const at = forged.indexOf('shot.qub');
  expect(at >= 0, 'the bundled archive has the member shot.qub');
  forged[at + 1] = 0x0a;
  forged[at + 2] = 0x1b;
  writeFileSync(path.join(scratch, 'forged.qar'), forged);
  const forgedList = run(tools.qar, ['list', 'forged.qar'], scratch);
  expectEqual(forgedList.status, 0, 'qar list of the archive with control characters');
  expect(forgedList.stdout.includes('s\\n\\x1bt.qub'), 'qar escapes the control characters');
  await dropFiles(page, [{ name: 'forged.qar', bytes: forged }]);
  const forgedRows = await page.$$eval('#members tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  expectEqual(JSON.stringify(forgedRows), JSON.stringify(listing(forgedList.stdout)),
              'names with control characters as qar list shows them');
});
