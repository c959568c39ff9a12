#!/usr/bin/python3
"""Writes the PCX fixtures of fewer than 256 colours and of 24 bits, each in
the layouts its writer makes, under tests/data/layouts/<writer>/<layout>.pcx
(beside writers/, whose pictures are all of 256 colours):

  netpbm/       ppmtopcx from a PPM: 1, 2 and 4 bits in one plane
                (-packed), 1 bit in 2, 3 and 4 planes (-planes=N) and 24 bits
                (-24bit)
  pillow/       Pillow: 1 bit (an "1" picture) and 24 bits (an "RGB" one)
  imagemagick/  convert-im6.q16 from a PPM: 24 bits (it writes no layout of
                fewer bits)

Besides what the writers make:
  netpbm/1bit-4planes-version3   netpbm's 16-colour picture with its version
                                 byte set to 3: a header without a palette
  netpbm/toomany-24bit           300 colours: refused, as an RGB PNG of as
                                 many colours is

Usage: /usr/bin/python3 make-layouts.py [OUTPUT_DIR]   (default: ../layouts
from this script)
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

IMAGEMAGICK = "convert-im6.q16"
PPMTOPCX = "ppmtopcx"
WIDTH, HEIGHT = 21, 9  # an odd width: lines are padded

# Sixteen distinct colours none of which is the EGA's.
COLOURS = [(0, 0, 0), (250, 20, 20), (20, 200, 40), (30, 40, 230),
           (240, 230, 10), (10, 220, 230), (230, 30, 220), (130, 130, 130),
           (200, 100, 50), (10, 20, 30), (90, 80, 70), (160, 200, 120),
           (250, 250, 250), (60, 0, 120), (0, 60, 120), (120, 60, 0)]


def indices(count, seed):
    """Every colour at least once, the rest from a fixed sequence."""
    state = seed
    out = []
    for i in range(WIDTH * HEIGHT):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(i if i < count else (state >> 8) % count)
    return out


def picture(count, seed):
    im = Image.new("RGB", (WIDTH, HEIGHT))
    im.putdata([COLOURS[i] for i in indices(count, seed)])
    return im


def many_colours(count):
    im = Image.new("RGB", (WIDTH, HEIGHT * 2))
    im.putdata([(i * 7 % 256, i * 13 % 256, i % 251)
                for i in range(WIDTH * HEIGHT * 2)])
    assert len(set(im.getdata())) >= count
    return im


def netpbm(out, name, im, args, scratch):
    ppm = os.path.join(scratch, name + ".ppm")
    im.save(ppm)
    with open(os.path.join(out, name + ".pcx"), "wb") as target:
        subprocess.run([PPMTOPCX, "-quiet"] + args + [ppm], check=True,
                       stdout=target)


def layout_of(path):
    data = open(path, "rb").read()
    return data[1], data[3], data[65]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(here), "layouts")
    for tool in (IMAGEMAGICK, PPMTOPCX):
        if shutil.which(tool) is None:
            sys.exit("missing %s (run scripts/install-test-tools.sh)" % tool)
    expected = {}
    with tempfile.TemporaryDirectory() as scratch:
        for writer in ("netpbm", "pillow", "imagemagick"):
            os.makedirs(os.path.join(root, writer), exist_ok=True)
            for old in os.listdir(os.path.join(root, writer)):
                os.remove(os.path.join(root, writer, old))
        out = os.path.join(root, "netpbm")
        for name, count, args, layout in (
                ("1bit", 2, ["-packed"], (1, 1)),
                ("2bit", 4, ["-packed"], (2, 1)),
                ("4bit", 16, ["-packed"], (4, 1)),
                ("1bit-2planes", 4, ["-planes=2"], (1, 2)),
                ("1bit-3planes", 8, ["-planes=3"], (1, 3)),
                ("1bit-4planes", 16, ["-planes=4"], (1, 4)),
                ("24bit", 16, ["-24bit"], (8, 3))):
            netpbm(out, name, picture(count, len(name)), args, scratch)
            expected["netpbm/" + name] = layout
        netpbm(out, "toomany-24bit", many_colours(300), ["-24bit"], scratch)
        expected["netpbm/toomany-24bit"] = (8, 3)
        data = bytearray(open(os.path.join(out, "1bit-4planes.pcx"),
                              "rb").read())
        data[1] = 3
        open(os.path.join(out, "1bit-4planes-version3.pcx"), "wb").write(data)
        expected["netpbm/1bit-4planes-version3"] = (1, 4)

        out = os.path.join(root, "pillow")
        bw = Image.new("1", (WIDTH, HEIGHT))
        bw.putdata([255 * i for i in indices(2, 3)])
        bw.save(os.path.join(out, "1bit.pcx"))
        picture(16, 5).save(os.path.join(out, "24bit.pcx"))
        expected.update({"pillow/1bit": (1, 1), "pillow/24bit": (8, 3)})

        out = os.path.join(root, "imagemagick")
        ppm = os.path.join(scratch, "im.ppm")
        picture(16, 7).save(ppm)
        subprocess.run([IMAGEMAGICK, ppm, os.path.join(out, "24bit.pcx")],
                       check=True)
        expected["imagemagick/24bit"] = (8, 3)
    for name, (bits, planes) in expected.items():
        got = layout_of(os.path.join(root, name + ".pcx"))[1:]
        if got != (bits, planes):
            sys.exit("%s: %d bits in %d planes, expected %d in %d" %
                     ((name,) + got + (bits, planes)))


if __name__ == "__main__":
    main()
