#!/usr/bin/python3
"""Draws the bundled example picture, ship.pcx: a 256-colour side view of a
small fighter in the style of a DOS shoot-'em-up sprite.

Colour 0 is the black background, which the sprite drawing treats as
transparent. The ship is drawn from flat shapes shaded with colour ramps and
ordered dither, then given a one-pixel dark outline. Everything is computed
here, so each run writes the same file.

Usage: /usr/bin/python3 make-ship.py [OUT.pcx]   (default: ship.pcx beside
this script; Debian's python3 carries python3-pil)
"""

import os
import sys

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 160, 80
FLAME_ROOM = 16  # columns left of the ship for its exhaust

# Palette layout: ramps of 32 colours each. The hull ramp and the fire ramp
# lie at 0xC0 and above, so the picture also exercises PCX runs of one.
OUTLINE = 1
BLUE, RED, GREEN = 32, 64, 96
STEEL, FIRE = 0xC0, 0xE0
RAMP = 32

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def ramp(stops):
    """32 colours through the given (position 0..31, (r, g, b)) stops. The
    values are multiples of 4, so they survive the division to VGA's 0..63
    exactly."""
    colours = []
    for i in range(RAMP):
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= i <= p1:
                t = (i - p0) / (p1 - p0)
                colours.append(tuple(
                    int(a + (b - a) * t) // 4 * 4 for a, b in zip(c0, c1)))
                break
    return colours


def palette():
    pal = [(0, 0, 0)] * 256
    pal[OUTLINE] = (12, 8, 20)
    ramps = {
        BLUE: [(0, (0, 8, 40)), (20, (40, 140, 232)), (31, (232, 252, 252))],
        RED: [(0, (48, 0, 8)), (22, (220, 32, 24)), (31, (252, 200, 160))],
        GREEN: [(0, (0, 32, 8)), (22, (40, 220, 60)), (31, (216, 252, 200))],
        STEEL: [(0, (24, 24, 44)), (16, (112, 124, 152)),
                (28, (216, 224, 236)), (31, (252, 252, 252))],
        FIRE: [(0, (64, 0, 0)), (10, (216, 40, 0)), (20, (252, 168, 0)),
               (27, (252, 240, 120)), (31, (252, 252, 252))],
    }
    for base, stops in ramps.items():
        pal[base:base + RAMP] = ramp(stops)
    return pal


def shade(base, t, x, y):
    """The ramp colour for brightness t (0..1) at (x, y), dithered."""
    level = t * (RAMP - 1) + (BAYER[y % 4][x % 4] - 7.5) / 16.0
    return base + max(0, min(RAMP - 1, int(level + 0.5)))


def fill(image, shape, colour_at):
    """Paints the pixels of a shape (drawn by `shape` on a mask) with
    colour_at(x, y)."""
    mask = Image.new("1", image.size, 0)
    shape(ImageDraw.Draw(mask))
    pixels = image.load()
    bits = mask.load()
    for y in range(image.height):
        for x in range(image.width):
            if bits[x, y]:
                pixels[x, y] = colour_at(x, y)


def hull(image):
    body = [(22, 33), (34, 27), (72, 23), (108, 26), (128, 32), (140, 40),
            (128, 48), (108, 54), (72, 57), (34, 53), (22, 47)]

    def metal(x, y):
        # A cylinder lit from above: brightest a third of the way down.
        t = 1.0 - abs((y - 33) / 26.0) * 1.3 - max(0, y - 33) / 40.0
        t += 0.12 if x % 18 == 0 else 0.0  # panel seams catch the light
        return shade(STEEL, max(0.05, t), x, y)

    fill(image, lambda d: d.polygon(body, fill=1), metal)


def wings(image):
    top = [(42, 28), (60, 4), (76, 4), (86, 26)]
    bottom = [(42, 52), (60, 76), (76, 76), (86, 54)]

    def plate(x, y):
        t = 0.25 + 0.5 * (x - 42) / 44.0 - abs(y - 40) / 160.0
        return shade(STEEL, t, x, y)

    fill(image, lambda d: d.polygon(top, fill=1), plate)
    fill(image, lambda d: d.polygon(bottom, fill=1), plate)
    # Red bands near the wing tips, and the navigation lights.
    fill(image, lambda d: d.polygon([(58, 8), (61, 4), (76, 4), (77, 8)],
                                    fill=1),
         lambda x, y: shade(RED, 0.9 - (y - 4) / 10.0, x, y))
    fill(image, lambda d: d.polygon([(58, 72), (61, 76), (76, 76), (77, 72)],
                                    fill=1),
         lambda x, y: shade(RED, 0.7 - (76 - y) / 10.0, x, y))
    draw = ImageDraw.Draw(image)
    draw.rectangle([74, 5, 75, 6], fill=GREEN + 30)
    draw.rectangle([74, 74, 75, 75], fill=RED + 30)
    # Wing cannons reaching forward, with hot muzzles.
    for y in (12, 66):
        draw.rectangle([66, y, 98, y + 1], fill=STEEL + 10)
        draw.line([66, y, 98, y], fill=STEEL + 22)
        draw.rectangle([99, y, 100, y + 1], fill=FIRE + 24)


def tail_fin(image):
    fin = [(24, 33), (30, 16), (40, 16), (46, 28)]
    fill(image, lambda d: d.polygon(fin, fill=1),
         lambda x, y: shade(STEEL, 0.35 + (x - 24) / 50.0, x, y))
    fill(image, lambda d: d.polygon([(29, 19), (30, 16), (40, 16), (41, 19)],
                                    fill=1),
         lambda x, y: shade(BLUE, 0.8, x, y))


def canopy(image):
    def glass(x, y):
        # Dark at the rim, a bright streak of reflected sky near the top.
        t = 0.85 - (y - 25) / 12.0
        if 0 <= (x - 96) - (y - 26) * 2 <= 3:
            t = 1.0
        return shade(BLUE, max(0.1, t), x, y)

    fill(image, lambda d: d.chord([86, 24, 124, 44], 180, 360, fill=1), glass)


def stripe(image):
    fill(image, lambda d: d.polygon([(36, 41), (118, 41), (124, 44), (40, 44)],
                                    fill=1),
         lambda x, y: shade(RED, 0.95 - (y - 41) / 6.0, x, y))
    draw = ImageDraw.Draw(image)
    for x in (54, 72, 90):  # panel lines
        draw.line([x, 46, x, 54], fill=STEEL + 4)


def engine(image):
    draw = ImageDraw.Draw(image)
    fill(image, lambda d: d.rectangle([12, 31, 23, 49], fill=1),
         lambda x, y: shade(STEEL, 0.6 - abs(y - 36) / 20.0, x, y))
    for x in (14, 17, 20):
        draw.line([x, 31, x, 49], fill=STEEL + 3)


def flame(image, nozzle):
    """A jagged cone of fire behind the nozzle at x = `nozzle`: white-hot at
    the nozzle, red at its tip."""
    cone = [(nozzle, 32), (nozzle - 8, 32), (nozzle - 6, 35),
            (nozzle - 20, 37), (nozzle - 14, 39), (nozzle - 26, 40),
            (nozzle - 14, 41), (nozzle - 20, 43), (nozzle - 6, 45),
            (nozzle - 8, 48), (nozzle, 48)]
    fill(image, lambda d: d.polygon(cone, fill=1),
         lambda x, y: shade(FIRE, 1.05 - (nozzle - x) / 26.0 -
                            abs(y - 40) / 18.0, x, y))


def outline(image):
    """Every background pixel that touches the ship becomes the outline
    colour, the hard edge of a hand-drawn sprite."""
    pixels = image.load()
    solid = [[pixels[x, y] != 0 for x in range(WIDTH)] for y in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if solid[y][x]:
                continue
            near = [(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1),
                                                    (0, -1))]
            if any(0 <= u < WIDTH and 0 <= v < HEIGHT and solid[v][u]
                   for u, v in near):
                pixels[x, y] = OUTLINE


def ship():
    """The ship is drawn nose right with its nozzle at x = 12, then moved
    right to leave room for the flame."""
    body = Image.new("P", (WIDTH - FLAME_ROOM, HEIGHT), 0)
    wings(body)
    tail_fin(body)
    hull(body)
    stripe(body)
    canopy(body)
    engine(body)
    image = Image.new("P", (WIDTH, HEIGHT), 0)
    image.putpalette([c for colour in palette() for c in colour])
    image.paste(body, (FLAME_ROOM, 0))
    flame(image, FLAME_ROOM + 12)
    outline(image)
    return image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here,
                                                               "ship.pcx")
    ship().save(target, format="PCX")


if __name__ == "__main__":
    main()
