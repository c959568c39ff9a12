// Damaged files show on the page the reason the command-line tools give for
// them, and the page goes on working: archives as `qar list` reports them,
// sprite files as qubview does, and palettes as `tavrick --palette` does.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, dropFiles, expect, expectEqual, run, sourceDir, tools } from './harness.mjs';

const badFolder = path.join(sourceDir, 'tests', 'data', 'bad');
const badFiles = (ending) => readdirSync(badFolder).filter((name) => name.endsWith(ending)).sort();

// The tool's message without its "tool: " prefix and line end.
function reason(text, tool) {
  const line = text.trimEnd();
  expect(line.startsWith(tool + ': '), `${tool} gives a reason (${JSON.stringify(line)})`);
  return line.slice(tool.length + 2);
}

// Palettes a sprite cannot take, made here: too short, a value above 63, a
// text palette that does not parse, a file of no palette format.
function badPalettes(scratch) {
  const short = new Uint8Array(700);
  const bright = new Uint8Array(768).fill(10);
  bright[300] = 64;
  const text = (lines) => new TextEncoder().encode(lines.join('\n') + '\n');
  const made = {
    'short.qpl': short,
    'bright.qpl': bright,
    'broken.gpl': text(['GIMP Palette', '12 34']),
    'broken.hex': text(['ff0000', 'zzzzzz']),
    'short.act': new Uint8Array(100),
    'noformat.txt': bright,
  };
  for (const [name, bytes] of Object.entries(made)) writeFileSync(path.join(scratch, name), bytes);
  return made;
}

await browserTest('damaged', async ({ open, screenshot, scratch }) => {
  const page = await open();
  const message = () => page.textContent('#message');

  for (const name of badFiles('.qar')) {
    const bytes = readFileSync(path.join(badFolder, name));
    writeFileSync(path.join(scratch, name), bytes);
    const listed = run(tools.qar, ['list', name], scratch);
    expectEqual(listed.status, 1, `qar refuses ${name}`);
    await dropFiles(page, [{ name, bytes }]);
    expectEqual(await message(), reason(listed.stderr, 'qar'), `the reason shown for ${name}`);
    expect(await page.$eval('#archive', (table) => table.hidden), `no members listed for ${name}`);
  }
  await screenshot(page, 'archive');

  for (const name of badFiles('.qub')) {
    const bytes = readFileSync(path.join(badFolder, name));
    writeFileSync(path.join(scratch, name), bytes);
    const viewed = run(tools.qubview, [name, 'out.png'], scratch);
    expectEqual(viewed.status, 1, `qubview refuses ${name}`);
    await dropFiles(page, [{ name, bytes }]);
    expectEqual(await message(), reason(viewed.stderr, 'qubview'), `the reason shown for ${name}`);
    expectEqual(await page.$eval('#sprite', (canvas) => canvas.width), 0, `no picture for ${name}`);
  }

  // A sound sprite first, so a refused palette has something to recolour.
  const ship = readFileSync(path.join(sourceDir, 'examples', 'ship.pcx'));
  writeFileSync(path.join(scratch, 'ship.pcx'), ship);
  expectEqual(run(tools.tavrick, ['ship.pcx'], scratch).status, 0, 'tavrick converts ship.pcx');
  const sprite = readFileSync(path.join(scratch, 'ship.qub'));
  await dropFiles(page, [{ name: 'ship.qub', bytes: sprite }]);
  const before = await page.$eval('#sprite', (canvas) => canvas.toDataURL());
  for (const [name, bytes] of Object.entries(badPalettes(scratch))) {
    const converted = run(tools.tavrick, ['--palette', name, 'ship.pcx'], scratch);
    expectEqual(converted.status, 1, `tavrick refuses the palette ${name}`);
    await dropFiles(page, [{ name, bytes }]);
    expectEqual(await message(), reason(converted.stderr, 'tavrick'), `the reason shown for ${name}`);
    expectEqual(await page.$eval('#sprite', (canvas) => canvas.toDataURL()), before,
                `the sprite keeps its colours after ${name}`);
  }
  await screenshot(page, 'palette');

  // Still working after all that: a sound sprite shows with no message.
  await dropFiles(page, [{ name: 'ship.qub', bytes: sprite }]);
  expectEqual(await message(), '', 'a sound sprite after the damaged files');
});
