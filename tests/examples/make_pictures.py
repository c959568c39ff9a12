#!/usr/bin/env python3
"""Draws the pictures the documents' examples convert, beside the bundled
examples/ship.pcx: an RGBA sheet of four 16 x 16 explosion frames, an
indexed ship with a transparent entry (as Aseprite saves one) and an RGB
enemy. The ship's colours are all in the sheet; twelve of the enemy's
pixels are of a colour the sheet lacks, so --nearest moves exactly those.
Also the 5 x 2 picture the file formats page takes apart byte by byte.

Usage: make_pictures.py FOLDER
"""
import sys
from pathlib import Path

from PIL import Image

# 8-bit colours whose 6-bit values (v >> 2) all differ.
FIRE = [(252, 252, 84), (252, 168, 0), (252, 84, 0), (168, 0, 0)]
HULL = (84, 84, 252)
ODD_GREEN = (0, 200, 0)  # not in the sheet: the nearest entry takes it


def explosion_sheet():
    """Four frames of a growing ring of fire, transparent around it."""
    sheet = Image.new("RGBA", (64, 16), (0, 0, 0, 0))
    pixels = sheet.load()
    for frame in range(4):
        radius = 2 + 2 * frame
        for y in range(16):
            for x in range(16):
                distance = max(abs(x - 7.5), abs(y - 7.5))
                if distance <= radius:
                    colour = FIRE[min(3, int(distance) // 2)]
                    pixels[16 * frame + x, y] = colour + (255,)
    # Two pixels of the hull's colour, so that the ship maps exactly.
    pixels[0, 0] = HULL + (255,)
    return sheet


def ship():
    """16 x 12 indexed: entry 0 transparent (tRNS), the hull and flames."""
    picture = Image.new("P", (16, 12), 0)
    palette = [255, 0, 255] + list(HULL) + list(FIRE[0]) + list(FIRE[1])
    picture.putpalette(palette + [0] * (768 - len(palette)))
    pixels = picture.load()
    for y in range(2, 10):
        for x in range(2, 14):
            pixels[x, y] = 1
    for y in range(4, 8):
        pixels[0, y] = 3
        pixels[1, y] = 2
    picture.info["transparency"] = 0
    return picture


def enemy():
    """16 x 8 RGB on a black background taken as transparent by corner."""
    picture = Image.new("RGB", (16, 8), (0, 0, 0))
    pixels = picture.load()
    for y in range(1, 7):
        for x in range(2, 14):
            pixels[x, y] = FIRE[3]
    for x in range(2, 14):
        pixels[x, 3] = ODD_GREEN
    return picture


def five():
    """5 x 2 indexed, rows 1 2 3 4 5 and 6 7 8 9 10; colour i is grey 4i."""
    picture = Image.new("P", (5, 2), 0)
    picture.putpalette([4 * (i // 3) for i in range(192)] + [0] * 576)
    picture.putdata(list(range(1, 11)))
    return picture


def draw_all(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    explosion_sheet().save(folder / "explode.png")
    ship().save(folder / "ship.png", transparency=0)
    enemy().save(folder / "enemy.png")
    five().save(folder / "five.png")


if __name__ == "__main__":
    draw_all(sys.argv[1])
