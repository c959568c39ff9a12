#!/usr/bin/python3
"""Cross-checks tavrick against independent PCX decoders.

For every fixture under DATA_DIR/<writer>/*.pcx it runs tavrick as a process
in a scratch directory and compares the sprite file and the palette file it
wrote with what Pillow and netpbm's pcxtoppm decode from the same fixture:
every pixel of the picture window, the columns up to the stored line length
(tavrick's sprite is `bpl` pixels wide), the fill columns up to a multiple of
four, the header words, the file sizes and the 768 palette bytes. A fixture
whose name starts with "toolarge" must be refused with the error line, exit
status 1 and no output file.

The pictures of fewer than 256 colours and of 24 bits under
DATA_DIR/../layouts/<writer>/*.pcx are converted together in one batch run
(--output-dir) and compared, pixel by pixel in colour, with every reader
that reads the layout the same way (see LAYOUT_READERS); a fixture whose
name starts with "toomany" must be refused.

Usage: /usr/bin/python3 crosscheck.py TAVRICK DATA_DIR

A missing decoder is a failure, not a reason to skip: the test tools are
installed by scripts/install-test-tools.sh.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

WRITERS = ("pillow", "imagemagick", "netpbm")
ERROR_LINE = b"File not found or other error.\n"
MAGIC = b"QARFILE   "
MAX_BLOCK = 65535


class Mismatch(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Mismatch(message)


class PcxFile:
    """The header fields the checks need, read byte by byte."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        expect(len(d) >= 128 + 769, "fixture shorter than header + palette")
        self.x1, self.y1, self.x2, self.y2 = struct.unpack_from("<4H", d, 4)
        self.planes = d[65]
        self.bpl = struct.unpack_from("<H", d, 66)[0]
        self.window_width = self.x2 - self.x1 + 1
        self.rows = self.y2 - self.y1 + 1
        self.width4 = (self.bpl + 3) // 4 * 4
        expect(self.planes == 1 and d[3] == 8, "not a one-plane 8-bit PCX")
        expect(d[-769] == 12, "no 256-colour palette marker")
        self.palette = d[-768:]

    def too_large(self):
        return 2 + self.width4 * self.rows > MAX_BLOCK

    def whole_lines(self):
        """The same file with the window widened to the stored line length,
        so a decoder shows the bytes that pad each line as well."""
        d = bytearray(self.data)
        struct.pack_into("<H", d, 8, self.x1 + self.bpl - 1)
        return bytes(d)

    def rgb(self, index):
        return tuple(self.palette[3 * index:3 * index + 3])


class Sprite:
    """A sprite file as tavrick wrote it; pixel() rolls the planes back."""

    def __init__(self, data):
        self.data = data

    def word(self, offset):
        return struct.unpack_from("<h", self.data, offset)[0]

    def pixel(self, x, y, quads, height):
        return self.data[14 + 2 + (x % 4) * quads * height + y * quads +
                         x // 4]


# --- the independent decoders ----------------------------------------------


def pillow_indices(pcx_bytes):
    """(width, height, rows of indices, palette or None) as Pillow reads the
    file; an "L" picture is Pillow's name for a linear grey palette."""
    image = Image.open(io.BytesIO(pcx_bytes))
    image.load()
    expect(image.mode in ("P", "L"), "Pillow reads mode %s" % image.mode)
    w, h = image.size
    flat = list(image.getdata())
    rows = [flat[y * w:(y + 1) * w] for y in range(h)]
    if image.mode == "L":
        palette = bytes(v for i in range(256) for v in (i, i, i))
    else:
        palette = bytes(image.getpalette()[:768])
    return w, h, rows, palette


def pcxtoppm_rgb(pcx_bytes):
    """(width, height, rows of (r, g, b)) as netpbm's pcxtoppm reads the
    file."""
    done = subprocess.run(["pcxtoppm"], input=pcx_bytes, capture_output=True)
    expect(done.returncode == 0,
           "pcxtoppm failed: %s" % done.stderr.decode(errors="replace"))
    return parse_ppm(done.stdout)


def parse_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the single whitespace byte before the raster
    expect(fields[0] == b"P6" and fields[3] == b"255", "unexpected PPM")
    w, h = int(fields[1]), int(fields[2])
    raster = data[pos:pos + 3 * w * h]
    expect(len(raster) == 3 * w * h, "short PPM raster")
    rows = [[tuple(raster[3 * (y * w + x):3 * (y * w + x) + 3])
             for x in range(w)] for y in range(h)]
    return w, h, rows


# --- the checks --------------------------------------------------------------


def run_tavrick(tavrick, fixture, scratch):
    name = os.path.basename(fixture)
    shutil.copyfile(fixture, os.path.join(scratch, name))
    done = subprocess.run([tavrick, name], cwd=scratch, capture_output=True,
                          timeout=60)
    outputs = sorted(n for n in os.listdir(scratch) if n != name)
    return done, name[:-3], outputs


def check_refused(pcx, done, outputs):
    expect(done.stdout == ERROR_LINE,
           "refusal printed %r, expected the error line" % done.stdout)
    expect(done.returncode == 1,
           "refusal exit status %d, expected 1" % done.returncode)
    expect(outputs == [], "refusal left files %s" % outputs)


def check_converted(pcx, done, stem, outputs, scratch):
    expect(done.returncode == 0,
           "exit status %d (stdout %r, stderr %r)" %
           (done.returncode, done.stdout, done.stderr))
    expect(done.stdout == b"", "printed %r" % done.stdout)
    expect(outputs == [stem + "qpl", stem + "qub"],
           "wrote %s" % outputs)
    with open(os.path.join(scratch, stem + "qub"), "rb") as f:
        sprite = Sprite(f.read())
    with open(os.path.join(scratch, stem + "qpl"), "rb") as f:
        qpl = f.read()
    check_sprite_header(pcx, sprite)
    check_pixels(pcx, sprite)
    check_palette(pcx, qpl)


def check_sprite_header(pcx, sprite):
    d = sprite.data
    expect(len(d) == 16 + pcx.width4 * pcx.rows,
           "sprite file is %d bytes, expected %d" %
           (len(d), 16 + pcx.width4 * pcx.rows))
    expect(d[:10] == MAGIC, "magic %r" % d[:10])
    expect(sprite.word(10) == pcx.bpl,
           "width word %d, expected bpl %d" % (sprite.word(10), pcx.bpl))
    expect(sprite.word(12) == pcx.rows,
           "height word %d, expected %d" % (sprite.word(12), pcx.rows))
    expect(d[14] == (pcx.width4 // 4) & 0xFF, "quads byte %d" % d[14])
    expect(d[15] == pcx.rows & 0xFF, "height byte %d" % d[15])


def check_pixels(pcx, sprite):
    quads, height = sprite.data[14], pcx.rows

    def at(x, y):
        return sprite.pixel(x, y, quads, height)

    # Pillow, the picture window as the file declares it.
    w, h, rows, _ = pillow_indices(pcx.data)
    expect((w, h) == (pcx.window_width, pcx.rows),
           "Pillow size %dx%d" % (w, h))
    compare(rows, at, w, h, "Pillow")
    # Pillow, the whole stored lines (the pad bytes become columns).
    w, h, rows, _ = pillow_indices(pcx.whole_lines())
    expect(w == pcx.bpl, "Pillow whole-line width %d" % w)
    compare(rows, at, w, h, "Pillow (whole lines)")
    # pcxtoppm gives colours: compare through the fixture's palette.
    for data, label in ((pcx.data, "pcxtoppm"),
                        (pcx.whole_lines(), "pcxtoppm (whole lines)")):
        w, h, rgb_rows = pcxtoppm_rgb(data)
        expect(h == pcx.rows, "%s height %d" % (label, h))
        for y in range(h):
            for x in range(w):
                got = pcx.rgb(at(x, y))
                expect(got == rgb_rows[y][x],
                       "%s: pixel (%d,%d) is %s in the sprite, %s decoded" %
                       (label, x, y, got, rgb_rows[y][x]))
    # Columns from bpl up to width4 are fill and hold colour 0.
    for y in range(pcx.rows):
        for x in range(pcx.bpl, pcx.width4):
            expect(at(x, y) == 0, "fill column %d row %d holds %d" %
                   (x, y, at(x, y)))


def compare(rows, at, w, h, label):
    for y in range(h):
        for x in range(w):
            expect(at(x, y) == rows[y][x],
                   "%s: pixel (%d,%d) is %d in the sprite, %d decoded" %
                   (label, x, y, at(x, y), rows[y][x]))


def check_palette(pcx, qpl):
    expect(len(qpl) == 768, "palette file is %d bytes" % len(qpl))
    expected = bytes(v // 4 for v in pcx.palette)
    _, _, _, pillow_palette = pillow_indices(pcx.data)
    expect(bytes(v // 4 for v in pillow_palette) == expected,
           "Pillow reads a different palette from the file's last 768 bytes")
    for i in range(768):
        expect(qpl[i] == expected[i],
               "palette byte %d is %d, expected %d" %
               (i, qpl[i], expected[i]))


def check_fixture(tavrick, path):
    pcx = PcxFile(path)
    named_too_large = os.path.basename(path).startswith("toolarge")
    expect(named_too_large == pcx.too_large(),
           "name and size disagree: 2 + %d x %d = %d bytes" %
           (pcx.width4, pcx.rows, 2 + pcx.width4 * pcx.rows))
    with tempfile.TemporaryDirectory() as scratch:
        done, stem, outputs = run_tavrick(tavrick, path, scratch)
        if pcx.too_large():
            check_refused(pcx, done, outputs)
            return "refused"
        check_converted(pcx, done, stem, outputs, scratch)
        return "%dx%d window, sprite %dx%d, %d bytes" % (
            pcx.window_width, pcx.rows, pcx.bpl, pcx.rows, len(pcx.data))


# --- layouts of fewer colours, and 24 bits -----------------------------------

# The EGA's 16 colours: a header without a palette (version 3) takes them.
EGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00),
       (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA),
       (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55),
       (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55),
       (0xFF, 0xFF, 0xFF)]


def imagemagick_rgb(pcx_bytes):
    done = subprocess.run(["convert-im6.q16", "pcx:-", "-depth", "8",
                           "ppm:-"], input=pcx_bytes, capture_output=True)
    expect(done.returncode == 0,
           "ImageMagick failed: %s" % done.stderr.decode(errors="replace"))
    return parse_ppm(done.stdout)


def pillow_rgb(pcx_bytes):
    image = Image.open(io.BytesIO(pcx_bytes)).convert("RGB")
    w, h = image.size
    flat = list(image.getdata())
    return w, h, [flat[y * w:(y + 1) * w] for y in range(h)]


def ega_rgb(pcx_bytes):
    """The indices as Pillow reads them, in the EGA's colours."""
    w, h, rows, _ = pillow_indices(pcx_bytes)
    return w, h, [[EGA[i] for i in row] for row in rows]


def header_palette_used(data):
    """Whether the header's entries are taken: not version 3, and not all
    one colour among those the picture's pixels can take."""
    count = 1 << (data[3] * data[65])
    entries = [data[16 + 3 * i:19 + 3 * i] for i in range(count)]
    return data[1] != 3 and len(set(entries)) > 1


def layout_readers(data):
    """The readers whose colours a layout is compared with. Where they
    disagree with each other, tavrick follows the ones named here:
    - 1 bit in one plane: netpbm (the header's two colours, black and white
      without them); Pillow always reads black and white, so it is asked
      only where the header holds none; ImageMagick reads 0 as white.
    - 2 and 4 bits in one plane, 1 bit in 3 planes: Pillow does not read
      them.
    - version 3 (no palette in the header): the EGA's colours; all three
      readers take the header's bytes even there."""
    bits, planes = data[3], data[65]
    if data[1] == 3:
        return [("EGA colours", ega_rgb)]
    readers = [("pcxtoppm", pcxtoppm_rgb)]
    if (bits, planes) != (1, 1):
        readers.append(("ImageMagick", imagemagick_rgb))
    pillow_reads = (bits, planes) in ((1, 2), (1, 4), (8, 3)) or (
        (bits, planes) == (1, 1) and not header_palette_used(data))
    if pillow_reads:
        readers.append(("Pillow", pillow_rgb))
    return readers


def check_layout(name, data, sprite, qpl):
    expect(len(qpl) == 768, "palette file is %d bytes" % len(qpl))
    width, height = sprite.word(10), sprite.word(12)
    quads = sprite.data[14]
    expect(len(sprite.data) == 16 + 4 * quads * height,
           "sprite file is %d bytes" % len(sprite.data))
    colour_of = [tuple(qpl[3 * i:3 * i + 3]) for i in range(256)]
    readers = layout_readers(data)
    for label, read in readers:
        w, h, rows = read(data)
        expect((w, h) == (width, height),
               "%s reads %dx%d, the sprite is %dx%d" %
               (label, w, h, width, height))
        for y in range(h):
            for x in range(w):
                index = sprite.pixel(x, y, quads, height)
                want = tuple(v >> 2 for v in rows[y][x])
                expect(colour_of[index] == want,
                       "%s: pixel (%d,%d) is entry %d %s, read %s" %
                       (label, x, y, index, colour_of[index], want))
                expect(data[3] != 8 or index != 0,
                       "24-bit pixel (%d,%d) took the transparent entry" %
                       (x, y))
    return "%d bits in %d planes, %dx%d, against %s" % (
        data[3], data[65], width, height,
        ", ".join(label for label, _ in readers))


def check_layouts(tavrick, root):
    """Every layout fixture converted in one batch run, then each compared;
    the refused ones run alone."""
    fixtures = []
    for writer in WRITERS:
        directory = os.path.join(os.path.dirname(os.path.normpath(root)),
                                 "layouts", writer)
        for name in sorted(os.listdir(directory)):
            fixtures.append((writer, name, os.path.join(directory, name)))
    expect(fixtures, "no layout fixtures")
    results = []
    with tempfile.TemporaryDirectory() as scratch:
        inputs, outdir = os.path.join(scratch, "in"), os.path.join(scratch,
                                                                   "out")
        os.makedirs(inputs)
        os.makedirs(outdir)
        batch = []
        for writer, name, path in fixtures:
            copy = "%s-%s" % (writer, name)
            shutil.copyfile(path, os.path.join(inputs, copy))
            if not name.startswith("toomany"):
                batch.append(copy)
        done = subprocess.run([tavrick, "--output-dir", outdir] + batch,
                              cwd=inputs, capture_output=True, timeout=120)
        expect(done.returncode == 0,
               "batch run exit %d: %s" % (done.returncode, done.stderr))
        for writer, name, path in fixtures:
            label = "layouts/%s/%s" % (writer, name)
            copy = "%s-%s" % (writer, name)
            try:
                if name.startswith("toomany"):
                    refused = subprocess.run(
                        [tavrick, "--output-dir", outdir, copy], cwd=inputs,
                        capture_output=True, timeout=60)
                    expect(refused.returncode == 1 and
                           b"opaque colours" in refused.stderr,
                           "not refused for its colours: %r" %
                           refused.stderr)
                    results.append((label, "refused", None))
                    continue
                with open(os.path.join(outdir, copy[:-3] + "qub"), "rb") as f:
                    sprite = Sprite(f.read())
                with open(os.path.join(outdir, copy[:-3] + "qpl"), "rb") as f:
                    qpl = f.read()
                with open(path, "rb") as f:
                    data = f.read()
                results.append((label, check_layout(name, data, sprite, qpl),
                                None))
            except Mismatch as problem:
                results.append((label, None, problem))
    return results


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: crosscheck.py TAVRICK DATA_DIR")
    tavrick, root = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("pcxtoppm") is None:
        sys.exit("pcxtoppm is missing: run scripts/install-test-tools.sh")
    failures = 0
    checked = 0
    for writer in WRITERS:
        directory = os.path.join(root, writer)
        names = sorted(n for n in os.listdir(directory) if n.endswith(".pcx"))
        if not names:
            print("FAIL %s: no fixtures" % writer)
            failures += 1
        for name in names:
            label = "%s/%s" % (writer, name)
            try:
                print("ok   %s: %s" % (label,
                                       check_fixture(tavrick,
                                                     os.path.join(directory,
                                                                  name))))
            except Mismatch as problem:
                print("FAIL %s: %s" % (label, problem))
                failures += 1
            checked += 1
    try:
        layouts = check_layouts(tavrick, root)
    except Mismatch as problem:
        layouts = [("layouts", None, problem)]
    for label, summary, problem in layouts:
        if problem is None:
            print("ok   %s: %s" % (label, summary))
        else:
            print("FAIL %s: %s" % (label, problem))
            failures += 1
        checked += 1
    print("%d fixtures checked, %d failed" % (checked, failures))
    sys.exit(1 if failures or checked == 0 else 0)


if __name__ == "__main__":
    main()
