#!/usr/bin/python3
"""Writes the seed corpora of the image fuzz targets: PNG pictures of every
colour type and bit depth (fuzz/corpus/png_picture_fuzz/) and palette files
of every format (fuzz/corpus/palette_formats_fuzz/). Run it again after
changing it; the files it writes are committed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data)))


def pack_row(samples, depth):
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, count = bytearray(), 0, 0
    for s in samples:
        bits = bits << depth | s
        count += depth
        if count == 8:
            out.append(bits)
            bits, count = 0, 0
    if count:
        out.append(bits << (8 - count))
    return bytes(out)


def png(width, height, colour_type, depth, sample, interlace=False,
        plte=None, trns=None):
    """sample(x, y) gives the pixel's samples as a tuple."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            samples = [s for x in xs for s in sample(x, y)]
            raw += b'\x00' + pack_row(samples, depth)
    ihdr = struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0,
                       1 if interlace else 0)
    body = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
    if plte is not None:
        body += chunk(b'PLTE', bytes(c for rgb in plte for c in rgb))
    if trns is not None:
        body += chunk(b'tRNS', trns)
    return body + chunk(b'IDAT', zlib.compress(bytes(raw))) + chunk(b'IEND', b'')


def png_seeds():
    seeds = {}
    for depth in (1, 2, 4, 8):
        top = (1 << depth) - 1
        plte = [(i * 50 % 256, 255 - i, i * 3 % 256) for i in range(top + 1)]
        seeds[f'indexed{depth}.png'] = png(
            9, 5, 3, depth, lambda x, y, t=top: ((x + y) % (t + 1),),
            plte=plte, trns=bytes([255, 0] + [128] * min(top - 1, 3)))
        seeds[f'grey{depth}.png'] = png(
            7, 3, 0, depth, lambda x, y, t=top: ((x * y) % (t + 1),),
            trns=struct.pack('>H', 1))
    seeds['grey16.png'] = png(5, 4, 0, 16, lambda x, y: (x * 9000 + y,))
    seeds['grey_alpha8.png'] = png(
        6, 3, 4, 8, lambda x, y: (x * 40, 0 if x == 0 else 255))
    seeds['grey_alpha16.png'] = png(
        6, 3, 4, 16, lambda x, y: (x * 4000, 0 if y == 0 else 65535))
    seeds['rgb8_trns.png'] = png(
        8, 4, 2, 8, lambda x, y: (x * 30, y * 60, 7), trns=struct.pack('>HHH', 0, 0, 7))
    seeds['rgb16.png'] = png(4, 4, 2, 16, lambda x, y: (x * 16000, y * 16000, 255))
    seeds['rgba8.png'] = png(
        8, 8, 6, 8, lambda x, y: (x * 32, y * 32, 9, 0 if (x + y) % 5 == 0 else 255))
    seeds['rgba8_partial.png'] = png(3, 1, 6, 8, lambda x, y: (1, 2, 3, x * 100))
    seeds['rgba16.png'] = png(
        5, 5, 6, 16, lambda x, y: (x * 9000, y * 9000, 1, 65535 if x else 0))
    seeds['rgba8_interlaced.png'] = png(
        11, 9, 6, 8, lambda x, y: (x * 20, y * 20, 5, 255 if x % 3 else 0),
        interlace=True)
    seeds['indexed2_interlaced.png'] = png(
        13, 10, 3, 2, lambda x, y: ((x ^ y) % 4,), interlace=True,
        plte=[(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)])
    return seeds


def palette_seeds():
    colours = [(i * 17 % 256, i * 5 % 256, 255 - i) for i in range(16)]
    gpl = 'GIMP Palette\nName: seed\nColumns: 4\n#\n' + ''.join(
        f'{r:3} {g:3} {b:3}\tcolour {i}\n' for i, (r, g, b) in enumerate(colours))
    jasc = 'JASC-PAL\r\n0100\r\n16\r\n' + ''.join(
        f'{r} {g} {b}\r\n' for r, g, b in colours)
    hexes = ''.join(f'{r:02x}{g:02x}{b:02x}\n' for r, g, b in colours)
    eight = bytes((i * 7) % 256 for i in range(768))
    six = bytes((i * 7) % 64 for i in range(768))
    pcx = bytearray(128)
    pcx[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into('<HH', pcx, 8, 15, 15)
    pcx[65] = 1
    struct.pack_into('<HH', pcx, 66, 16, 1)
    pcx += bytes(b for i in range(256) for b in ((0xC1, i) if i >= 0xC0 else (i,)))
    pcx += b'\x0c' + eight
    return {
        'colours.gpl': gpl.encode(),
        'crlf_bom.gpl': ('\ufeff' + gpl.replace('\n', '\r\n')).encode(),
        'colours.pal': jasc.encode(),
        'colours.hex': hexes.encode(),
        'hash.hex': ''.join('#' + line + '\n' for line in hexes.split()).encode(),
        'eight_bit.pal': eight,
        'six_bit.qpl': six,
        'counted.act': eight + struct.pack('>HH', 16, 0xFFFF),
        'palette.pcx': bytes(pcx),
        'strip.png': png(16, 1, 2, 8, lambda x, y: colours[x]),
        'indexed.png': png(4, 4, 3, 8, lambda x, y: (y * 4 + x,), plte=colours),
    }


def write(target, seeds):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


write('png_picture_fuzz', png_seeds())
write('palette_formats_fuzz', palette_seeds())
