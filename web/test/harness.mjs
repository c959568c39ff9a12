// What every browser test shares: the native tools of a build folder, a
// static server for the built page and a scratch folder, Debian's chromium
// in headless mode through playwright-core, files dropped on the page as a
// user drops them, screenshots kept as artefacts, and a failure list that
// decides the exit status.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from './serve.mjs';

function required(name) {
  const value = process.env[name];
  if (!value) {
    console.error(`${name} is not set (the tests are run by ctest)`);
    process.exit(2);
  }
  return value;
}

export const pageDir = required('TAVRICK_PAGE');
export const toolsDir = required('TAVRICK_TOOLS');
export const sourceDir = required('TAVRICK_SOURCE');
const artefactsDir = required('TAVRICK_ARTEFACTS');
const chromiumPath = required('CHROMIUM');

// The native programs of the tools' build folder.
export const tools = {
  tavrick: path.join(toolsDir, 'tavrick', 'tavrick'),
  qar: path.join(toolsDir, 'tools', 'qar', 'qar'),
  qubview: path.join(toolsDir, 'tools', 'qubview', 'qubview'),
  game: path.join(toolsDir, 'game', 'tavrick-game'),
};

// Runs a native program in `cwd`; its status and output as text.
export function run(program, args, cwd) {
  const result = spawnSync(program, args, { cwd, encoding: 'latin1' });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

const failures = [];

// Records a failed expectation; the run goes on so a table reports every
// case that fails.
export function expect(condition, what) {
  if (!condition) failures.push(what);
  return condition;
}

export function expectEqual(actual, expected, what) {
  return expect(actual === expected,
                `${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

// The first place two byte arrays differ, or -1.
export function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

// The chromium flags the closed network needs: without the background
// services off, chromium keeps trying connections that are refused.
const chromiumFlags = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync'];

// Starts the server (the page at /, a scratch folder at /scratch/) and the
// browser, hands `body` a helper, then stops both and reports. The exit
// status is 1 when any expectation failed or the page threw.
export async function browserTest(name, body) {
  const scratch = mkdtempSync(path.join(tmpdir(), `tavrick-${name}-`));
  mkdirSync(artefactsDir, { recursive: true });
  const { server, address } = await startServer({ '/scratch/': scratch, '/': pageDir });
  const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumFlags });
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 1200 }, acceptDownloads: true });
    const pageErrors = [];
    // `prepare(page)` runs before the page loads.
    const open = async (query = '', prepare = async () => {}) => {
      const page = await context.newPage();
      page.on('pageerror', (error) => pageErrors.push(String(error)));
      // A console error (a file the page asks for and the server lacks, as a
      // favicon) fails the test as a thrown one does.
      page.on('console', (message) => {
        if (message.type() === 'error') pageErrors.push(`console: ${message.text()} (${message.location().url})`);
      });
      await prepare(page);
      await page.goto(address + query);
      await page.evaluate(() => window.tavrickReady.then(() => true));
      return page;
    };
    const screenshot = async (page, label) => {
      await page.screenshot({ path: path.join(artefactsDir, `${name}-${label}.png`), fullPage: true });
    };
    await body({ open, screenshot, scratch, address });
    for (const error of pageErrors) failures.push(`the page threw: ${error}`);
  } catch (error) {
    failures.push(`the test stopped: ${error.stack || error}`);
  } finally {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
    rmSync(scratch, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    console.error(`${name}: ${failures.length} failed:\n  ` + failures.join('\n  '));
    process.exit(1);
  }
  console.log(`${name}: passed`);
}

// Drops files on the page's drop zone as a user's drag and drop does, and
// waits until the page has opened them all.
export async function dropFiles(page, files) {
  const payload = files.map(({ name, bytes }) => ({ name, bytes: Buffer.from(bytes).toString('base64') }));
  await page.evaluate(async (items) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of items) {
      const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      transfer.items.add(new File([raw], name));
    }
    const zone = document.getElementById('drop');
    const opened = new Promise((resolve) => zone.addEventListener('opened', resolve, { once: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    await opened;
  }, payload);
}

// The RGBA bytes of a canvas of the page.
export async function canvasPixels(page, selector) {
  return page.evaluate((chosen) => {
    const canvas = document.querySelector(chosen);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  }, selector);
}

// The pixels of a binary PPM (P6, 8-bit samples) as RGBA bytes.
export function ppmToRgba(bytes) {
  const text = Buffer.from(bytes.subarray(0, 64)).toString('latin1');
  const match = text.match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!match) throw new Error('not a binary PPM with 8-bit samples');
  const width = Number(match[1]);
  const height = Number(match[2]);
  const rgb = bytes.subarray(match[0].length);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgba.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
    rgba[4 * i + 3] = 255;
  }
  return { width, height, rgba };
}

// A PNG written to the scratch folder, decoded by the browser with no colour
// conversion: its RGBA bytes.
export async function pngPixels(page, scratchName) {
  return page.evaluate(async (name) => {
    const blob = await (await fetch('/scratch/' + name)).blob();
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, rgba: Array.from(data) };
  }, scratchName);
}
