// The game in the page, one step per animation frame with a script's keys
// typed as real key presses on its canvas, ends on the very frame the native
// headless run ends on: the same steps, and the canvas equal to the native
// PPM pixel for pixel.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, canvasPixels, expect, expectEqual, firstDifference, pageDir, ppmToRgba,
         run, tools } from './harness.mjs';

// Runs by seed and steps, with their key events ("STEP down|up KEY" or
// "STEP quit").
const runs = [
  { name: 'first-frame', seed: 1, frames: 1, keys: [] },
  { name: 'fade-in-over', seed: 5, frames: 80, keys: [] },
  { name: 'moving-and-firing', seed: 7, frames: 260, keys: [
    '70 down right', '110 up right', '112 down space', '113 up space', '120 down left',
    '121 down space', '150 up space', '180 up left', '181 down up', '200 up up',
    '205 down space', '206 up space', '230 down down', '240 up down'] },
  { name: 'long-play', seed: 11, frames: 900, keys: [
    '64 down space', '100 down left', '300 up left', '301 down right', '600 up right',
    '601 up space', '700 down space', '701 up space', '702 down space', '703 up space'] },
  { name: 'quit-early', seed: 2, frames: 300, keys: ['65 down right', '90 up right', '150 quit'] },
];

// The keys a user presses for the input interface's key names.
const keyboardKeys = { left: 'ArrowLeft', right: 'ArrowRight', up: 'ArrowUp', down: 'ArrowDown', space: 'Space' };

// Types a step's key events on the focused canvas before the page takes
// that step.
async function typeKeys(page) {
  await page.exposeFunction('tavrickDeliverKeys', async (step, events) => {
    for (const { kind, key } of events) {
      if (kind === 0) await page.keyboard.down(keyboardKeys[key]);
      else await page.keyboard.up(keyboardKeys[key]);
    }
  });
}

await browserTest('game_frames', async ({ open, screenshot, scratch }) => {
  const archive = path.join(pageDir, 'game.qar');
  for (const { name, seed, frames, keys } of runs) {
    const script = `${name}.keys`;
    writeFileSync(path.join(scratch, script), keys.join('\n') + '\n');
    const native = run(tools.game, ['--archive', archive, '--headless', '--frames', String(frames),
                                    '--seed', String(seed), '--keys', script, '--out', `${name}.ppm`],
                       scratch);
    if (!expectEqual(native.status, 0, `${name}: the native headless run (${native.stderr.trim()})`)) continue;
    const nativeSteps = Number(native.stdout.match(/^steps (\d+) /)?.[1]);
    const wanted = ppmToRgba(readFileSync(path.join(scratch, `${name}.ppm`)));

    const page = await open(`?seed=${seed}&frames=${frames}&script=/scratch/${script}`,
                            typeKeys);
    const result = await page.evaluate(() => window.tavrickGameRun);
    expectEqual(result.steps, nativeSteps, `${name}: the steps taken`);
    const shown = await canvasPixels(page, '#game');
    expectEqual(`${shown.width}x${shown.height}`, `${wanted.width}x${wanted.height}`, `${name}: the frame's size`);
    const at = firstDifference(shown.rgba, wanted.rgba);
    expect(at < 0, `${name}: the canvas differs from the native frame from byte ${at} ` +
                   `(pixel ${Math.floor(at / 4) % 320}, ${Math.floor(at / 4 / 320)})`);
    await screenshot(page, name);
    await page.close();
  }
});

// Played live, the game keeps its own pace on the page's animation frames:
// 70 steps a second of the page's clock, never more (at most a frame's
// allowance of 8 steps ahead), and not stalled; Escape ends it.
await browserTest('game_live', async ({ open, screenshot }) => {
  const page = await open('?seed=9');
  // The game's archive is in and the picture waits for its click.
  await page.evaluate(() => window.tavrickGameRun);
  await page.click('#game');
  const measure = () => page.evaluate(() => ({ at: performance.now(), steps: window.tavrickGame.c.steps() }));
  const first = await measure();
  await page.keyboard.down('ArrowRight');
  await page.waitForTimeout(2000);
  await page.keyboard.up('ArrowRight');
  const second = await measure();
  const taken = second.steps - first.steps;
  const due = ((second.at - first.at) / 1000) * 70;
  expect(taken <= due + 8, `no faster than the game's speed: ${taken} steps where ${due.toFixed(0)} are due`);
  expect(taken >= due / 4, `not stalled: ${taken} steps where ${due.toFixed(0)} are due`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('game-status').textContent.includes('ended'));
  const ended = await measure();
  await page.waitForTimeout(300);
  expectEqual((await measure()).steps, ended.steps, 'no steps after Escape');
  await screenshot(page, 'live');
});

// Played live, the game waits for a click before it starts, and pauses,
// saying so, when the page loses the keyboard: the canvas's focus going
// elsewhere, or the tab hidden. A click goes on.
await browserTest('game_pause', async ({ open, screenshot }) => {
  const page = await open('?seed=9');
  await page.evaluate(() => window.tavrickGameRun);
  const state = () => page.evaluate(() => window.tavrickGameState());
  const steps = () => page.evaluate(() => window.tavrickGame.c.steps());
  const status = () => page.textContent('#game-status');
  // Thirty of the page's animation frames, in which a running game steps.
  const frames = () => page.evaluate(() => new Promise((resolve) => {
    let count = 0;
    const frame = () => (++count >= 30 ? resolve() : requestAnimationFrame(frame));
    requestAnimationFrame(frame);
  }));
  const stands = async (what) => {
    const before = await steps();
    await frames();
    expectEqual(await steps(), before, `no steps while ${what}`);
  };

  expectEqual(await state(), 'waiting', 'the game waits at first');
  expect((await status()).includes('Click the picture to start'), 'the page says how to start');
  await stands('waiting for a click');
  await screenshot(page, 'waiting');

  const pauses = [
    { how: 'the focus elsewhere', make: () => page.focus('#scale') },
    { how: 'the tab hidden', make: () => page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }) },
  ];
  for (const { how, make } of pauses) {
    await page.click('#game');
    expectEqual(await state(), 'playing', `a click plays (before ${how})`);
    const from = await steps();
    await page.waitForFunction((at) => window.tavrickGame.c.steps() > at, from);
    await make();
    expectEqual(await state(), 'paused', `paused by ${how}`);
    expect((await status()).includes('Paused'), `the page says it paused for ${how}`);
    await stands(`paused by ${how}`);
    await screenshot(page, `paused-${how.replaceAll(' ', '-')}`);
    await page.evaluate(() => delete document.hidden);
  }
});
