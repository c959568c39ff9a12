#!/usr/bin/python3
"""Writes the PCX fixtures of the cross-check with three independent writers.

Every picture is generated here from fixed seeds as palette indices plus a
256-colour palette, then written as a 256-colour PCX file by

  pillow/       Pillow (Debian's python3-pil, so run this with /usr/bin/python3)
  imagemagick/  ImageMagick 6 (convert-im6.q16), from a paletted PNG
  netpbm/       netpbm's ppmtopcx -8bit, from a PPM, with -palette so the
                indices stay ours (one file lets ppmtopcx choose the colormap)

The file names say what a fixture covers; a name starting with "toolarge"
is a picture whose planar form exceeds one 65,535-byte block, which tavrick
must refuse. Run again after changing a picture: the output is the same on
every run with the same tool versions.

Usage: /usr/bin/python3 make-fixtures.py [OUTPUT_DIR]   (default: beside this
script)
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

IMAGEMAGICK = "convert-im6.q16"  # not "convert", which may be a stand-in
PPMTOPCX = "ppmtopcx"


class Lcg:
    """A small linear congruential generator: the same numbers on every
    Python version, unlike the random module's derived functions."""

    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def cube_palette():
    """6 x 7 x 6 colour cube plus four greys: 256 distinct colours, so a
    palette file can name each index without ambiguity."""
    reds = [0, 51, 102, 153, 204, 255]
    greens = [0, 42, 85, 127, 170, 212, 255]
    pal = []
    for r in reds:
        for g in greens:
            for b in reds:
                pal.append((r, g, b))
    pal += [(32, 32, 32), (96, 96, 96), (160, 160, 160), (224, 224, 224)]
    assert len(pal) == 256 and len(set(pal)) == 256
    return pal


def scrambled_palette(seed):
    """256 distinct colours in no particular order."""
    rng = Lcg(seed)
    seen = set()
    pal = []
    while len(pal) < 256:
        c = (rng.next(256), rng.next(256), rng.next(256))
        if c not in seen:
            seen.add(c)
            pal.append(c)
    return pal


# --- the pictures: (width, height, list of indices, palette) ---------------


def random_indices(width, height, seed, low=0, high=256):
    rng = Lcg(seed)
    return [low + rng.next(high - low) for _ in range(width * height)]


def flat_picture(width, height):
    """Large flat areas: runs far longer than 63, runs that go on from one
    row into the next, colour 0 background, and flat areas of colours of
    0xC0 and more."""
    pixels = []
    for y in range(height):
        for x in range(width):
            if y < height // 4:
                v = 0  # a quarter of background
            elif y < height // 2:
                v = 0xC0 + (x // 40) % 64  # bands of high colours
            elif (x - width // 2) ** 2 + (y - 3 * height // 4) ** 2 < 40**2:
                v = 0xFF  # a disc
            elif x < width // 3:
                v = 17
            else:
                v = 0xBF + (y // 25) % 2  # the last literal and the first run
        pixels.append(v)
    return pixels


def photo_picture(width, height, palette, seed):
    """A noisy landscape quantised to the colour cube with ordered dither,
    like a scanned photograph reduced to 256 colours: few runs, and many
    indices of 0xC0 and more, so it encodes to more than 64 KB."""
    rng = Lcg(seed)
    bayer = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
    pixels = []
    for y in range(height):
        for x in range(width):
            horizon = height * 0.55 + 18 * math.sin(x / 37.0) + 9 * math.sin(x / 11.0)
            if (x - 240) ** 2 + (y - 50) ** 2 < 26**2:
                r, g, b = 255, 230, 120  # the sun
            elif y < horizon:
                t = y / horizon
                r, g, b = 90 + 150 * t, 140 + 90 * t, 255 - 40 * t
            else:
                t = (y - horizon) / (height - horizon + 1)
                r, g, b = 60 + 90 * t, 150 - 70 * t, 40 + 30 * t
            noise = rng.next(61) - 30
            d = (bayer[y % 4][x % 4] - 7.5) * 3
            pixels.append(_nearest_cube(r + noise + d, g + noise + d, b + d))
    return pixels


def _nearest_cube(r, g, b):
    def level(v, steps):
        v = min(255.0, max(0.0, v))
        return int(v * (steps - 1) / 255.0 + 0.5)

    return level(r, 6) * 42 + level(g, 7) * 6 + level(b, 6)


def pictures():
    cube = cube_palette()
    scrambled = scrambled_palette(7)
    return [
        # name, width, height, indices, palette
        ("1x1", 1, 1, [0xC7], cube),
        ("7x5-odd", 7, 5, random_indices(7, 5, 11), scrambled),
        ("33x17-odd", 33, 17, random_indices(33, 17, 12), cube),
        ("319x8-odd", 319, 8, random_indices(319, 8, 13), scrambled),
        ("64x48-high", 64, 48, random_indices(64, 48, 14, 0xC0), cube),
        ("320x200-flat", 320, 200, flat_picture(320, 200), cube),
        ("320x200-photo", 320, 200, photo_picture(320, 200, cube, 15), cube),
        ("320x204-largest", 320, 204, flat_picture(320, 204), cube),
        ("toolarge-321x204", 321, 204, flat_picture(321, 204), cube),
        ("toolarge-322x204", 322, 204, flat_picture(322, 204), cube),
    ]


# --- the writers -----------------------------------------------------------


def paletted_image(width, height, indices, palette):
    im = Image.new("P", (width, height))
    im.putdata(indices)
    im.putpalette([c for colour in palette for c in colour])
    return im


def write_pillow(out, name, width, height, indices, palette, scratch):
    paletted_image(width, height, indices, palette).save(
        os.path.join(out, name + ".pcx"), format="PCX")


def write_imagemagick(out, name, width, height, indices, palette, scratch):
    # ImageMagick keeps the colour map of a paletted PNG and writes it as the
    # PCX palette; from a PPM it would write a 24-bit picture.
    png = os.path.join(scratch, name + ".png")
    paletted_image(width, height, indices, palette).save(png)
    subprocess.run([IMAGEMAGICK, png, os.path.join(out, name + ".pcx")],
                   check=True)


def write_netpbm(out, name, width, height, indices, palette, scratch,
                 own_colormap=False, position=None):
    ppm = os.path.join(scratch, name + ".ppm")
    paletted_image(width, height, indices, palette).convert("RGB").save(ppm)
    args = [PPMTOPCX, "-quiet", "-8bit"]
    if not own_colormap:
        palfile = os.path.join(scratch, "palette.ppm")
        strip = Image.new("RGB", (256, 1))
        strip.putdata(palette)
        strip.save(palfile)
        args.append("-palette=" + palfile)
    if position:
        args += ["-xpos=%d" % position[0], "-ypos=%d" % position[1]]
    with open(os.path.join(out, name + ".pcx"), "wb") as target:
        subprocess.run(args + [ppm], check=True, stdout=target)


def check_written(path):
    """Every fixture must be a one-plane 8-bit picture with the palette
    trailer, whatever a newer writer version might prefer."""
    data = open(path, "rb").read()
    bpp, planes = data[3], data[65]
    if bpp != 8 or planes != 1 or data[-769] != 12:
        sys.exit("%s: not a 256-colour PCX picture (bpp %d, planes %d)" %
                 (path, bpp, planes))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else here
    for tool in (IMAGEMAGICK, PPMTOPCX):
        if shutil.which(tool) is None:
            sys.exit("missing %s (run scripts/install-test-tools.sh)" % tool)
    writers = {
        "pillow": write_pillow,
        "imagemagick": write_imagemagick,
        "netpbm": write_netpbm,
    }
    with tempfile.TemporaryDirectory() as scratch:
        for writer, write in writers.items():
            out = os.path.join(root, writer)
            os.makedirs(out, exist_ok=True)
            for old in os.listdir(out):
                if old.endswith(".pcx"):
                    os.remove(os.path.join(out, old))
            for name, width, height, indices, palette in pictures():
                write(out, name, width, height, indices, palette, scratch)
        # Greys from Pillow's own palette for an "L" picture.
        grey = Image.new("L", (40, 30))
        grey.putdata([(x * 6 + y * 3) % 256 for y in range(30)
                      for x in range(40)])
        grey.save(os.path.join(root, "pillow", "40x30-grey.pcx"), format="PCX")
        # ppmtopcx's own colormap order, and a picture window that does not
        # start at (0, 0).
        cube = cube_palette()
        write_netpbm(os.path.join(root, "netpbm"), "33x17-own-colormap", 33,
                     17, random_indices(33, 17, 21), cube, scratch,
                     own_colormap=True)
        write_netpbm(os.path.join(root, "netpbm"), "9x6-offset", 9, 6,
                     random_indices(9, 6, 22), cube, scratch,
                     position=(5, 3))
    for writer in writers:
        out = os.path.join(root, writer)
        for name in sorted(os.listdir(out)):
            check_written(os.path.join(out, name))


if __name__ == "__main__":
    main()
