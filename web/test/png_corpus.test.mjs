// Every PNG of the project's test corpus (the fuzzers' seeds and finds, the
// damaged files of tests/data) dropped on the page converts as `tavrick`
// converts it: the same .qub and .qpl bytes offered for download, or, for a
// picture it refuses, its lines and no download. Where the refusal is the
// decoder's own (a damaged file), the page's decoder words the fault
// itself: the line then agrees up to the decoder's words.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, dropFiles, expect, expectEqual, firstDifference, run, sourceDir,
         tools } from './harness.mjs';

const folders = ['fuzz/corpus/png_picture_fuzz', 'fuzz/corpus/palette_formats_fuzz', 'tests/data/bad'];
const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const decoderWords = ': is not a readable PNG: ';

// The corpus's PNG files, by their signature, each under a name ending in
// .png (the fuzzers' finds are named by their hash).
function corpus() {
  const found = [];
  for (const folder of folders) {
    for (const file of readdirSync(path.join(sourceDir, folder)).sort()) {
      const bytes = readFileSync(path.join(sourceDir, folder, file));
      if (!bytes.subarray(0, 8).equals(signature)) continue;
      found.push({ source: `${folder}/${file}`, name: file.replace(/\.png$/, '') + '.png', bytes });
    }
  }
  return found;
}

// What tavrick makes of a picture in a folder of its own.
function converted(scratch, { name, bytes }, index) {
  const folder = path.join(scratch, `native-${index}`);
  mkdirSync(folder);
  writeFileSync(path.join(folder, name), bytes);
  const result = run(tools.tavrick, [name], folder);
  const read = (ending) => {
    try {
      return readFileSync(path.join(folder, name.slice(0, -3) + ending));
    } catch {
      return null;
    }
  };
  return { status: result.status, lines: (result.stdout + result.stderr).trimEnd(), qub: read('qub'), qpl: read('qpl') };
}

async function downloads(page) {
  return page.evaluate(async () => {
    const offered = {};
    for (const link of document.querySelectorAll('#downloads a'))
      offered[link.dataset.ending] = Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
    return offered;
  });
}

// The page's lines for a refusal agree with tavrick's: the same, or, for a
// fault the decoder words, the same but for the decoder's words.
function sameRefusal(shown, native) {
  if (shown === native) return true;
  const nativeLines = native.split('\n');
  const shownLines = shown.split('\n');
  if (nativeLines.length !== shownLines.length) return false;
  return nativeLines.every((line, i) => {
    if (line === shownLines[i]) return true;
    const at = line.indexOf(decoderWords);
    const prefix = line.slice(0, at + decoderWords.length);
    return at >= 0 && shownLines[i].startsWith(prefix) && shownLines[i].length > prefix.length;
  });
}

await browserTest('png_corpus', async ({ open, scratch }) => {
  const page = await open();
  const pictures = corpus();
  expect(pictures.length >= 20, `the corpus holds PNG files (${pictures.length} found)`);
  let convertedAlike = 0;
  let refusedAlike = 0;
  let refusedInTheSameWords = 0;
  let index = 0;
  for (const picture of pictures) {
    const native = converted(scratch, picture, index++);
    await dropFiles(page, [{ name: picture.name, bytes: picture.bytes }]);
    const shown = await page.textContent('#message');
    const offered = await downloads(page);
    if (native.status === 0) {
      expectEqual(shown, native.lines, `${picture.source}: the lines shown`);
      let alike = true;
      for (const ending of ['qub', 'qpl']) {
        const bytes = offered[ending];
        if (!expect(bytes, `${picture.source}: the page offers a .${ending}`)) {
          alike = false;
          continue;
        }
        const at = firstDifference(Uint8Array.from(bytes), native[ending]);
        alike &&= expect(at < 0, `${picture.source}: the page's .${ending} differs from tavrick's from byte ${at}`);
      }
      if (alike) ++convertedAlike;
      continue;
    }
    const alike = expect(sameRefusal(shown, native.lines),
                         `${picture.source}: the page shows ${JSON.stringify(shown)} where tavrick says ` +
                         JSON.stringify(native.lines));
    expectEqual(Object.keys(offered).length, 0, `${picture.source}: no download`);
    if (alike) ++refusedAlike;
    if (shown === native.lines) ++refusedInTheSameWords;
  }
  expect(convertedAlike >= 15, `the corpus has pictures tavrick converts (${convertedAlike} alike)`);
  console.log(`png_corpus: ${convertedAlike} converted alike, ${refusedAlike} refused alike ` +
              `(${refusedInTheSameWords} in the same words), of ${pictures.length}`);
});
