#!/usr/bin/env python3
"""Draws the game's pictures as 256-colour PCX files sharing one palette,
and that palette as game.gpl.

Run from anywhere: python3 draw_art.py [DIR] writes into DIR (default: this
script's folder). Uses nothing beyond Python 3's standard library, and draws
the same bytes on every run.

Colours (as VGA register values 0..63, stored in the PCX palette times 4):
  0        transparent black
  1..15    greys
  16..31   blues (the background)
  32..47   greens (the ship)
  48..63   reds (the round saucer)
  64..79   purples (the square saucer)
  80..95   yellows (shots and the score)
  240..247 a ring of colours that the game turns, for lights
"""
import math
import os
import struct
import sys

CYCLE = 240


def palette():
    pal = [(0, 0, 0)] * 256
    for i in range(1, 16):
        pal[i] = (i * 4, i * 4, i * 4)
    ramps = {16: (0.15, 0.25, 1.0), 32: (0.2, 1.0, 0.3), 48: (1.0, 0.2, 0.15),
             64: (0.8, 0.25, 1.0), 80: (1.0, 0.9, 0.2)}
    for start, (r, g, b) in ramps.items():
        for k in range(16):
            level = (k + 1) / 16
            pal[start + k] = tuple(int(63 * c * level) for c in (r, g, b))
    for k in range(8):
        hue = k / 8
        rgb = [max(0.0, min(1.0, abs((hue * 6 + off) % 6 - 3) - 1))
               for off in (0, 4, 2)]
        pal[CYCLE + k] = tuple(int(20 + 43 * c) for c in rgb)
    return pal


def rle_line(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 63:
            run += 1
        if run > 1 or row[i] >= 0xC0:
            out += bytes((0xC0 | run, row[i]))
        else:
            out.append(row[i])
        i += run
    return out


def pcx(pixels, pal):
    height = len(pixels)
    width = len(pixels[0])
    assert width % 2 == 0, "PCX lines hold an even number of bytes"
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1,
                         height - 1, 72, 72)
    header += bytes(48) + bytes((0, 1)) + struct.pack("<HH", width, 1)
    header += bytes(128 - len(header))
    body = b"".join(rle_line(bytes(row)) for row in pixels)
    tail = bytes((12,)) + bytes(v * 4 for rgb in pal for v in rgb)
    return header + body + tail


def gpl(pal):
    """The palette as a GIMP palette, in the PCX's eight-bit values, so an
    artist can draw with it and the build maps every picture onto it."""
    lines = ["GIMP Palette", "Name: tavrick game", "Columns: 16", "#"]
    lines += ["%3d %3d %3d\tIndex %d" % (r * 4, g * 4, b * 4, i)
              for i, (r, g, b) in enumerate(pal)]
    return ("\n".join(lines) + "\n").encode()


def canvas(w, h):
    return [[0] * w for _ in range(h)]


def ship(w, h, base, engine):
    img = canvas(w, h)
    for y in range(h):
        half = (y + 1) * (w // 2) // h
        for x in range(w // 2 - half, w // 2 + half):
            edge = min(x - (w // 2 - half), w // 2 + half - 1 - x)
            img[y][x] = base + min(15, 4 + edge * 3)
    for x in range(w // 2 - 3, w // 2 + 3):  # the engine's glow
        img[h - 1][x] = engine
        img[h - 2][x] = engine + 1
    return img


def saucer(size, base):
    img = canvas(size, size)
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot((x - c) * 1.0, (y - c) * 1.6)
            if d <= c:
                img[y][x] = base + max(0, 15 - int(d * 12 / c))
    for k in range(8):  # a ring of lights round the rim
        a = k * math.pi / 4
        img[int(c + 0.6 * c * math.sin(a) / 1.6)][int(c + 0.6 * c *
                                                     math.cos(a))] = CYCLE + k
    return img


def diamond(size, base):
    img = canvas(size, size)
    c = size // 2
    for y in range(size):
        for x in range(size):
            d = abs(x - c + 0.5) + abs(y - c + 0.5)
            if d <= c - 1:
                img[y][x] = base + (15 if int(d) % 6 < 2 else 6)
    for k in range(8):
        img[c - 1 + (k // 4)][c - 2 + (k % 4)] = CYCLE + k
    return img


def tile(size):
    img = canvas(size, size)
    for y in range(size):
        for x in range(size):
            img[y][x] = 16 + 1 + (x * 3 + y * 5) % 4
    for x in range(size):
        img[0][x] = 16 + 6
    for y in range(size):
        img[y][0] = 16 + 6
    for k, (x, y) in enumerate(((9, 13), (27, 6), (31, 29), (14, 33))):
        img[y][x] = CYCLE + 2 * k
    return img


def shot():
    img = canvas(4, 8)
    for y in range(8):
        for x in range(1, 3):
            img[y][x] = 80 + 15 - y
    return img


FONT = {  # 5 x 7 glyphs, one string of 5 bits a row
    0: "01110 10001 10011 10101 11001 10001 01110",
    1: "00100 01100 00100 00100 00100 00100 01110",
    2: "01110 10001 00001 00010 00100 01000 11111",
    3: "11111 00010 00100 00010 00001 10001 01110",
    4: "00010 00110 01010 10010 11111 00010 00010",
    5: "11111 10000 11110 00001 00001 10001 01110",
    6: "00110 01000 10000 11110 10001 10001 01110",
    7: "11111 00001 00010 00100 01000 01000 01000",
    8: "01110 10001 10001 01110 10001 10001 01110",
    9: "01110 10001 10001 01111 00001 00010 01100",
    "a": "01110 10001 10001 11111 10001 10001 10001",
    "c": "01110 10001 10000 10000 10000 10001 01110",
    "d": "11110 10001 10001 10001 10001 10001 11110",
    "e": "11111 10000 10000 11110 10000 10000 11111",
    "g": "01110 10001 10000 10111 10001 10001 01111",
    "m": "10001 11011 10101 10101 10001 10001 10001",
    "o": "01110 10001 10001 10001 10001 10001 01110",
    "p": "11110 10001 10001 11110 10000 10000 10000",
    "r": "11110 10001 10001 11110 10100 10010 10001",
    "s": "01111 10000 10000 01110 00001 00001 11110",
    "u": "10001 10001 10001 10001 10001 10001 01110",
    "v": "10001 10001 10001 10001 10001 01010 00100",
}
# The letters the game writes: GAME OVER, PRESS SPACE, PAUSED.
LETTERS = "acdegmoprsuv"


def digit(d):
    img = canvas(8, 8)
    for y, bits in enumerate(FONT[d].split()):
        for x, bit in enumerate(bits):
            if bit == "1":
                img[y][x + 1] = 80 + 15 - y
    return img


def letter(ch):
    """A glyph at twice the digits' size, with a dark outline so that it
    reads over the background tiles."""
    img = canvas(16, 16)
    rows = FONT[ch].split()
    solid = set()
    for y, bits in enumerate(rows):
        for x, bit in enumerate(bits):
            if bit == "1":
                for dy in (0, 1):
                    for dx in (0, 1):
                        solid.add((3 + 2 * x + dx, 1 + 2 * y + dy))
    for (x, y) in solid:
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if 0 <= x + dx < 16 and 0 <= y + dy < 16:
                    img[y + dy][x + dx] = 1
    for (x, y) in solid:
        img[y][x] = 80 + 15 - (y - 1) // 3
    return img


def explosion(size):
    """A burst: a white-hot core, yellow, then red spikes."""
    img = canvas(size, size)
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            a = math.atan2(y - c, x - c)
            reach = c * (0.55 + 0.45 * abs(math.cos(4 * a)) ** 3)
            if d > reach:
                continue
            t = d / c
            if t < 0.2:
                img[y][x] = 15
            elif t < 0.45:
                img[y][x] = 80 + 15 - int((t - 0.2) * 24)
            else:
                img[y][x] = 48 + 15 - int((t - 0.45) * 20)
    return img


def pictures():
    yield "player", ship(32, 24, 32, CYCLE)
    yield "enemya", saucer(32, 48)
    yield "enemyb", diamond(32, 64)
    yield "shot", shot()
    yield "tile", tile(40)
    yield "life", ship(8, 8, 32, 32 + 15)
    for d in range(10):
        yield "digit%d" % d, digit(d)
    for ch in LETTERS:
        yield "letter" + ch, letter(ch)
    yield "explode", explosion(32)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    pal = palette()
    for name, img in pictures():
        with open(os.path.join(out, name + ".pcx"), "wb") as f:
            f.write(pcx(img, pal))
    with open(os.path.join(out, "game.gpl"), "wb") as f:
        f.write(gpl(pal))


if __name__ == "__main__":
    main()
