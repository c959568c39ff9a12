// The README's picture of the page: the game's archive opened, its player
// sprite shown in the archive's colours, and the game after a few seconds
// of play.   node screenshot.mjs OUTPUT.png
//   (run by `cmake --build BUILD --target web-screenshot`)
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { browserTest, dropFiles, pageDir } from './harness.mjs';

const output = path.resolve(process.argv[2] ?? 'web-page.png');

await browserTest('screenshot', async ({ open }) => {
  const page = await open('?seed=3');
  // The files first: a click anywhere else would pause the game.
  await dropFiles(page, [{ name: 'game.qar', bytes: readFileSync(path.join(pageDir, 'game.qar')) }]);
  await page.fill('#scale', '6');
  await page.click('#members tr[data-member="player.qub"]');
  await page.evaluate(() => window.tavrickGameRun);
  await page.click('#game');
  await page.waitForTimeout(1500);
  await page.keyboard.down('ArrowLeft');
  await page.keyboard.down('Space');
  await page.waitForTimeout(700);
  await page.keyboard.up('ArrowLeft');
  await page.keyboard.up('Space');
  await page.screenshot({ path: output, fullPage: true });
  console.log(`wrote ${output}`);
});
