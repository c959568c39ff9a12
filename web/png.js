// The page's PNG decoder, bundled into png.js by the build: fast-png, with
// every chunk's CRC checked, gives the rows as stored, the palette and the
// transparency, and the module's image library makes the picture of them by
// the same rules as for libpng's rows in the tools. The header's colour
// type, which fast-png does not give, is read here, and so are interlaced
// pictures of fewer than 8 bits a sample, whose passes fast-png does not
// take apart.
import { decode } from 'fast-png';
import { unzlibSync } from 'fflate';

const ihdrType = 12;
const colourTypeAt = 25;
const interlaceAt = 28;
const indexed = 3;

function word(bytes, at) {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

function chunkName(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

// The size the first chunk declares, when it is IHDR; null otherwise. Asked
// before anything of the picture's size is allocated.
export function declaredSize(bytes) {
  if (bytes.length < ihdrType + 12 || chunkName(bytes, ihdrType) !== 'IHDR') return null;
  return { width: word(bytes, ihdrType + 4), height: word(bytes, ihdrType + 8) };
}

const channelsOf = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function rowBytes(width, colourType, depth) {
  return Math.ceil((width * channelsOf[colourType] * depth) / 8);
}

// 16-bit samples back into the stored big-endian bytes.
function storedBytes(data, depth) {
  if (depth !== 16) return data instanceof Uint8Array ? data : Uint8Array.from(data);
  const bytes = new Uint8Array(data.length * 2);
  for (let k = 0; k < data.length; ++k) {
    bytes[2 * k] = data[k] >> 8;
    bytes[2 * k + 1] = data[k] & 0xff;
  }
  return bytes;
}

let crcTable = null;
function crc32(bytes, from, to) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = from; i < to; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The chunks of a file, each CRC checked, up to IEND.
function chunksOf(bytes) {
  const chunks = [];
  let at = 8;
  for (;;) {
    if (at + 12 > bytes.length) throw new Error('file cut short');
    const length = word(bytes, at);
    const name = chunkName(bytes, at + 4);
    const end = at + 8 + length;
    if (end + 4 > bytes.length) throw new Error(name + ': chunk data is too large');
    if (crc32(bytes, at + 4, end) !== word(bytes, end)) throw new Error(name + ': CRC error');
    chunks.push({ name, data: bytes.subarray(at + 8, end) });
    if (name === 'IEND') return chunks;
    at = end + 4;
  }
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter in place; a sub-byte pixel's left neighbour is the
// byte before.
function unfilter(type, line, previous) {
  for (let i = 0; i < line.length; ++i) {
    const a = i > 0 ? line[i - 1] : 0;
    const b = previous ? previous[i] : 0;
    const c = previous && i > 0 ? previous[i - 1] : 0;
    switch (type) {
      case 0: break;
      case 1: line[i] += a; break;
      case 2: line[i] += b; break;
      case 3: line[i] += (a + b) >> 1; break;
      case 4: line[i] += paeth(a, b, c); break;
      default: throw new Error('bad adaptive filter value');
    }
  }
}

const passes = [
  [0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];

// An interlaced picture of 1, 2 or 4 bits a sample, in stored rows.
function subByteInterlaced(bytes) {
  const chunks = chunksOf(bytes);
  const header = chunks[0].data;
  const width = word(header, 0);
  const height = word(header, 4);
  const depth = header[8];
  const colourType = header[9];
  const data = [];
  let plte = new Uint8Array(0);
  let trns = new Uint8Array(0);
  for (const { name, data: content } of chunks) {
    if (name === 'IDAT') data.push(content);
    else if (name === 'PLTE') plte = content;
    else if (name === 'tRNS') trns = content;
  }
  const joined = new Uint8Array(data.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of data) {
    joined.set(part, offset);
    offset += part.length;
  }
  const stream = unzlibSync(joined);
  const stride = rowBytes(width, colourType, depth);
  const rows = new Uint8Array(stride * height);
  const perByte = 8 / depth;
  const mask = (1 << depth) - 1;
  let at = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const columns = Math.ceil((width - x0) / dx);
    const lines = Math.ceil((height - y0) / dy);
    if (columns <= 0 || lines <= 0) continue;
    const length = rowBytes(columns, colourType, depth);
    let previous = null;
    for (let r = 0; r < lines; ++r) {
      if (at + 1 + length > stream.length) throw new Error('Not enough image data');
      const line = stream.slice(at + 1, at + 1 + length);
      unfilter(stream[at], line, previous);
      previous = line;
      at += 1 + length;
      const y = y0 + r * dy;
      for (let i = 0; i < columns; ++i) {
        const sample = (line[Math.floor(i / perByte)] >> (8 - depth * (1 + (i % perByte)))) & mask;
        const x = x0 + i * dx;
        const shift = 8 - depth * (1 + (x % perByte));
        rows[y * stride + Math.floor(x / perByte)] |= sample << shift;
      }
    }
  }
  // A grey picture's tRNS: one 16-bit sample.
  const key = colourType === indexed || trns.length < 2 ? null : [(trns[0] << 8) | trns[1]];
  return { width, height, colourType, depth, rows, plte, alpha: colourType === indexed ? trns : new Uint8Array(0), key };
}

// fast-png's words for a damaged chunk, in the words the tools' decoder
// uses for it.
function toolsWords(error) {
  const crc = /^CRC mismatch for chunk ([A-Za-z]{4})\./.exec(error.message ?? '');
  return crc ? new Error(`${crc[1]}: CRC error`) : error;
}

// The decoded form the module's rules take: the header's colour type and
// depth, the stored rows, the PLTE entries as bytes, an indexed picture's
// tRNS alphas, another's tRNS samples. Throws with the decoder's reason.
export function decodePng(bytes) {
  const colourType = bytes[colourTypeAt];
  const depth = bytes[colourTypeAt - 1];
  if (declaredSize(bytes) && bytes[interlaceAt] === 1 && depth < 8) return subByteInterlaced(bytes);
  let png;
  try {
    png = decode(bytes, { checkCrc: true });
  } catch (error) {
    throw toolsWords(error);
  }
  const plte = new Uint8Array((png.palette ?? []).flatMap((entry) => entry.slice(0, 3)));
  const alpha = colourType === indexed && png.transparency === undefined && png.palette
    ? Uint8Array.from(png.palette, (entry) => (entry.length > 3 ? entry[3] : 255))
    : new Uint8Array(0);
  const key = colourType !== indexed && png.transparency ? Array.from(png.transparency) : null;
  return { width: png.width, height: png.height, colourType, depth: png.depth,
           rows: storedBytes(png.data, png.depth), plte, alpha, key };
}
