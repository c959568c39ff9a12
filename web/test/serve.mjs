// A static file server on 127.0.0.1 for the page: the tests start one on a
// free port for each run, and `node serve.mjs FOLDER [PORT]` serves a built
// page by hand. Only files under the folders it is given are served, and only
// kinds the page uses.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.keys': 'text/plain; charset=utf-8',
  '.qar': 'application/octet-stream',
  '.qub': 'application/octet-stream',
  '.qpl': 'application/octet-stream',
  '.pcx': 'application/octet-stream',
  '.ppm': 'application/octet-stream',
};

// The file a request names under one of `mounts` ({prefix: folder}), or
// null. Names that climb out of a folder are refused.
function fileFor(mounts, url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (name.endsWith('/')) name += 'index.html';
  for (const [prefix, folder] of Object.entries(mounts)) {
    if (!name.startsWith(prefix)) continue;
    const root = path.resolve(folder);
    const file = path.resolve(root, '.' + name.slice(prefix.length - 1));
    if (file.startsWith(root + path.sep) && types[path.extname(file)]) return file;
  }
  return null;
}

// Serves `mounts` on 127.0.0.1:`port` (0: any free port); resolves to the
// server and its address.
export async function startServer(mounts, port = 0) {
  const server = createServer(async (request, response) => {
    const file = fileFor(mounts, request.url);
    try {
      if (!file || !(await stat(file)).isFile()) throw new Error('not served');
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': types[path.extname(file)], 'Cache-Control': 'no-store' });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const address = `http://127.0.0.1:${server.address().port}/`;
  return { server, address };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  const port = Number(process.argv[3] ?? 8080);
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const { address } = await startServer({ '/': folder }, port);
  console.log(`serving ${path.resolve(folder)} on ${address} (Ctrl+C stops)`);
}
