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

// The best of several rounds, for each side: the least disturbed one. The
// native benchmark tells the whole frame's time and the shares of the step
// and of the conversion in it.
function nativeMilliseconds() {
  let best = null;
  for (let i = 0; i < rounds; ++i) {
    const result = run(tools.game, ['--archive', path.join(pageDir, 'game.qar'), '--seed', '1',
                                    '--bench', String(frames)], pageDir);
    const match = result.stdout.match(/in ([\d.]+) s: .* kit ([\d.]+)%, conversion ([\d.]+)%/);
    if (!match) throw new Error('no rate from the native benchmark: ' + result.stdout + result.stderr);
    const total = Number(match[1]) * 1000;
    if (best === null || total < best.milliseconds)
      best = { milliseconds: total, step: total * Number(match[2]) / 100,
               conversion: total * Number(match[3]) / 100 };
  }
  return best;
}

const perFrame = (milliseconds) => `${((1000 * milliseconds) / frames).toFixed(1)} us`;

await browserTest('bench', async ({ open }) => {
  let page = null;
  for (let i = 0; i < rounds; ++i) {
    const tab = await open(`?seed=1&bench=${frames}`);
    const result = await tab.evaluate(() => window.tavrickGameRun);
    if (page === null || result.milliseconds < page.milliseconds) page = result;
    await tab.close();
  }
  const native = nativeMilliseconds();
  for (const [what, key] of [['whole frame', 'milliseconds'], ['step alone', 'step'],
                             ['conversion alone', 'conversion']])
    console.log(`${what}: page ${perFrame(page[key])}, native ${perFrame(native[key])}; ` +
                `page / native = ${(page[key] / native[key]).toFixed(2)}`);
  const size = (name) => statSync(path.join(pageDir, name)).size;
  const js = size('page.js');
  const wasm = size('page.wasm');
  console.log(`page.js ${js} bytes + page.wasm ${wasm} bytes = ${js + wasm} bytes ` +
              `(${((js + wasm) / 1024).toFixed(0)} KiB, ${(100 * (js + wasm) / (500 * 1024)).toFixed(0)}% of 500 KiB)`);
});
