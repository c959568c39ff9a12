// The page's figures beside the native build's, measured in the same run:
// the game's frame of play (its step and the page's conversion to RGBA) over
// 1,000 frames with performance.now() in headless Chromium, against the
// native headless benchmark of the same frames (an endless game, the
// benchmarks' player weaving and firing); and the size of page.js + page.wasm
// + png.js that the build wrote. The lines "web-frame: ..." and
// "web-size: ..." are the figures, each with its target.
//   node bench.mjs [FRAMES]   (run by `cmake --build BUILD --target web-bench`)
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, pageDir, run, tools } from './harness.mjs';

const frames = Number(process.argv[2] ?? 1000);
const rounds = 7;

// One native round: the whole frame's time and the shares of the step and
// of the conversion in it.
function nativeRound() {
  const result = run(tools.game, ['--archive', path.join(pageDir, 'game.qar'), '--seed', '1',
                                  '--bench', String(frames)], pageDir);
  const match = result.stdout.match(
    /([\d.]+) frames\/s; a frame: game, library and kit ([\d.]+) us, conversion ([\d.]+) us/);
  if (!match) throw new Error('no rate from the native benchmark: ' + result.stdout + result.stderr);
  return { milliseconds: (frames * 1000) / Number(match[1]), step: (frames * Number(match[2])) / 1000,
           conversion: (frames * Number(match[3])) / 1000 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const perFrame = (milliseconds) => `${((1000 * milliseconds) / frames).toFixed(1)} us`;

// The rounds of the two sides interleaved, so that a busy spell of the
// machine falls on both; each figure the median of its rounds, each ratio
// the median of the rounds' ratios.
await browserTest('bench', async ({ open }) => {
  const page = [];
  const native = [];
  for (let i = 0; i < rounds; ++i) {
    const tab = await open(`?seed=1&bench=${frames}`);
    page.push(await tab.evaluate(() => window.tavrickGameRun));
    await tab.close();
    native.push(nativeRound());
  }
  const figures = {};
  for (const [what, key] of [['whole frame', 'milliseconds'], ['step alone', 'step'],
                             ['conversion alone', 'conversion']]) {
    const pageTime = median(page.map((round) => round[key]));
    const nativeTime = median(native.map((round) => round[key]));
    const ratio = median(page.map((round, i) => round[key] / native[i][key]));
    figures[key] = { pageTime, nativeTime, ratio };
    console.log(`${what}: page ${perFrame(pageTime)}, native ${perFrame(nativeTime)}; ` +
                `page / native = ${ratio.toFixed(2)}`);
  }
  const whole = figures.milliseconds;
  console.log(`web-frame: page ${perFrame(whole.pageTime)}, native ${perFrame(whole.nativeTime)}, ` +
              `ratio ${whole.ratio.toFixed(2)}; target 2`);
  // The size the build measured and wrote beside the page.
  process.stdout.write(readFileSync(path.join(pageDir, 'page-size.txt'), 'latin1'));
});
