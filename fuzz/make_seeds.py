#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Each seed is a small file that reaches one path of the decoder or the
archive code; the fuzzers start from them. Run it again after changing it;
the files it writes are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pcx(width, rows, data, planes=1, bpl=None, y1=0, palette=True, y2=None):
    bpl = width + (width & 1) if bpl is None else bpl
    y2 = y1 + rows - 1 if y2 is None else y2
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into('<HHHHHH', header, 4, 0, y1, width - 1, y2 & 0xFFFF, 72, 72)
    header[65] = planes
    struct.pack_into('<HH', header, 66, bpl, 1)
    body = bytes(header) + bytes(data)
    if palette:
        body += b'\x0c' + bytes((i * 7) & 0xFF for i in range(768))
    return body


def encode_rows(rows):
    out = bytearray()
    for row in rows:
        i = 0
        while i < len(row):
            j = i
            while j < len(row) and j - i < 63 and row[j] == row[i]:
                j += 1
            if j - i == 1 and row[i] < 0xC0:
                out.append(row[i])
            else:
                out += bytes([0xC0 | (j - i), row[i]])
            i = j
    return out


def pcx_seeds():
    noisy = [[(x * 37 + y * 101) % 256 for x in range(64)] for y in range(32)]
    flat = [[(y // 25) * 8 + x // 40 for x in range(320)] for y in range(200)]
    return {
        'five_by_two.pcx': pcx(5, 2, encode_rows([[1, 2, 3, 4, 5, 0],
                                                  [6, 7, 8, 9, 10, 0]])),
        'odd_window.pcx': pcx(7, 3, encode_rows([[3] * 8] * 3), bpl=8),
        'run_across_rows.pcx': pcx(8, 2, bytes([0xD0, 7])),
        'high_literals.pcx': pcx(4, 1, bytes([0xC0, 9, 0xC1, 0xC5, 0xC3, 0xFF])),
        'no_planes.pcx': pcx(4, 4, b'', planes=0),
        'zero_bpl.pcx': pcx(4, 4, b'\x01\x02', bpl=0),
        'three_planes.pcx': pcx(4, 2, encode_rows([[1, 2, 3, 4]] * 6), planes=3),
        'truncated_data.pcx': pcx(16, 16, bytes([0xC5, 1, 2]), palette=False),
        'run_past_end.pcx': pcx(4, 1, bytes([0xFF, 6])),
        'rows_reversed.pcx': pcx(4, 1, bytes([1, 2, 3, 4]), y1=10, y2=3),
        'short_header.pcx': pcx(4, 1, b'')[:60],
        'noise_64x32.pcx': pcx(64, 32, encode_rows(noisy)),
        'flat_320x200.pcx': pcx(320, 200, encode_rows(flat)),
        'wide_255_rows.pcx': pcx(1020, 64, bytes([0xFF, 0]) * 1040),
    }


def record(name, index, size):
    field = name.encode('latin-1')[:15].ljust(15, b'\0')
    return field + struct.pack('<II', index, size)


def archive(members, count=None, extra_records=()):
    data = bytearray()
    records = bytearray()
    for name, payload in members:
        records += record(name, len(data), len(payload))
        data += payload
    for rec in extra_records:
        records += rec
    n = len(members) + len(extra_records) if count is None else count
    return bytes(data + records + struct.pack('<h', n))


def qublib_seeds():
    ten = bytes(range(10))
    return {
        'one_member.qar': archive([('a.qub', ten)]),
        'two_members.qar': archive([('a.qub', ten), ('b.pcx', b'12345')]),
        'empty_count.qar': b'\0\0',
        'empty_file.qar': b'',
        'one_byte.qar': b'\x01',
        'empty_member_first.qar': archive([('e.bin', b''), ('f.bin', b'abc')]),
        'long_name.qar': archive([('fifteen_chars.x', ten)]),
        'upper_case_record.qar': archive([('A.QUB', ten)]),
        'path_name.qar': archive([('d/x.bin', ten)]),
        'negative_count.qar': archive([('a.qub', ten)], count=-1),
        'count_past_start.qar': archive([('a.qub', ten)], count=40),
        'member_past_end.qar': archive([], extra_records=[record('far.bin', 5, 900)]),
        'huge_member.qar': archive([], extra_records=[record('big.bin', 0, 0xFFFFFFF0)]),
        'duplicate_names.qar': archive([('a.qub', ten), ('a.qub', b'xyz')]),
    }


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(directory, name), 'wb') as out:
            out.write(content)


write(os.path.join(HERE, 'corpus', 'pcx_fuzz'), pcx_seeds())
write(os.path.join(HERE, 'corpus', 'qublib_fuzz'), qublib_seeds())
