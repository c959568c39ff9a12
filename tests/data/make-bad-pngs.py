#!/usr/bin/env python3
"""Writes the damaged PNG files of bad/, each named by its fault.

Run from this folder: python3 make-bad-pngs.py. The files are small and
committed; this script says how each one was made.
"""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def header(width, height, depth, colour_type, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth,
                                      colour_type, 0, 0, interlace))


def rgb_rows(width, height):
    rows = b""
    for y in range(height):
        rows += b"\x00" + bytes((x * 16 + y) % 256 for x in range(width * 3))
    return zlib.compress(rows)


def good_rgb(width=8, height=8):
    data = rgb_rows(width, height)
    return header(width, height, 8, 2), data


def write(name, content):
    with open("bad/" + name, "wb") as f:
        f.write(content)


ihdr, data = good_rgb()
good_idat = chunk(b"IDAT", data)
end = chunk(b"IEND", b"")

# The picture data's CRC does not match the data.
write("png-crc-error.png",
      SIGNATURE + ihdr + chunk(b"IDAT", data, crc=zlib.crc32(b"IDAT" + data) ^ 1) + end)
# The file ends half way through the picture data.
whole = SIGNATURE + ihdr + good_idat + end
write("png-cut-short.png", whole[: len(SIGNATURE) + len(ihdr) + 8 + len(data) // 2])
# 100,000 x 100,000 pixels declared in a file of a few dozen bytes.
write("png-huge-dimensions.png",
      SIGNATURE + header(100000, 100000, 8, 6) + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + end)
# A chunk whose length word reaches far past the end of the file.
bad_length = struct.pack(">I", 0x7FFFFF00) + good_idat[4:]
write("png-chunk-length-past-end.png", SIGNATURE + ihdr + bad_length + end)
# An indexed picture without the PLTE chunk it needs.
indexed_rows = zlib.compress(b"".join(b"\x00" + bytes(range(8)) for _ in range(8)))
write("png-palette-missing.png",
      SIGNATURE + header(8, 8, 8, 3) + chunk(b"IDAT", indexed_rows) + end)
