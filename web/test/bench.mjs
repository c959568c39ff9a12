// The page's figures beside the native build's, measured in the same run:
// the game's frame (its step and the page's conversion to RGBA) over 1,000
// frames with performance.now() in headless Chromium, against the native
// headless benchmark of the same frames; and the size of page.js + page.wasm.
//   node bench.mjs [FRAMES]   (run by `cmake --build BUILD --target web-bench`)
import { statSync } from 'node:fs';
import path from 'node:path';
import { browserTest, pageDir, run, tools } from './harness.mjs';

const frames = Number(process.argv[2] ?? 1000);
const rounds = 5;

// The best of several rounds, for each side: the least disturbed one.
function nativeMilliseconds() {
  let best = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const result = run(tools.game, ['--archive', path.join(pageDir, 'game.qar'), '--seed', '1',
                                    '--bench', String(frames)], pageDir);
    const seconds = Number(result.stdout.match(/in ([\d.]+) s/)?.[1]);
    if (!(seconds > 0)) throw new Error('no rate from the native benchmark: ' + result.stdout + result.stderr);
    best = Math.min(best, seconds * 1000);
  }
  return best;
}

await browserTest('bench', async ({ open }) => {
  let page = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const tab = await open(`?seed=1&bench=${frames}`);
    const result = await tab.evaluate(() => window.tavrickGameRun);
    page = Math.min(page, result.milliseconds);
    await tab.close();
  }
  const native = nativeMilliseconds();
  const size = (name) => statSync(path.join(pageDir, name)).size;
  const js = size('page.js');
  const wasm = size('page.wasm');
  console.log(`frame in the page: ${(1000 * page / frames).toFixed(1)} us, native: ` +
              `${(1000 * native / frames).toFixed(1)} us; page / native = ${(page / native).toFixed(2)}`);
  console.log(`page.js ${js} bytes + page.wasm ${wasm} bytes = ${js + wasm} bytes ` +
              `(${((js + wasm) / 1024).toFixed(0)} KiB, ${(100 * (js + wasm) / (500 * 1024)).toFixed(0)}% of 500 KiB)`);
});
