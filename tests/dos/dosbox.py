#!/usr/bin/env python3
"""The DOS programs in headless DOSBox, held to the kit.

Each scene case writes its sprite, palette and archive files and a command
file, runs QUBVIEW /SCENE in DOSBox and the native replay over the kit on
the same files, and compares VRAM.BIN and DAC.BIN byte for byte. The
message cases run QUBVIEW on damaged and missing files from a batch file
that records each errorlevel. Every DOSBox run has its own folder (its HOME
too) and is waited for to its end.

  dosbox.py --list
  dosbox.py --qubview QUBVIEW.COM --replay dos_scene_replay --work DIR CASE
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

# One DOSBox run takes about a second; a slow or emulated machine may take
# far longer, so the limit is generous and can be scaled.
TIMEOUT = 300 * float(os.environ.get("TAVRICK_TIMEOUT_SCALE", "1"))
PLANE = 65536

# --- the files -------------------------------------------------------------


def qub(width, height, pixel):
    """A sprite file as the converter writes it; pixel(x, y) its colours."""
    quads = (width + 3) // 4
    out = bytearray(b"QARFILE   ")
    out += (width & 0xFFFF).to_bytes(2, "little")
    out += (height & 0xFFFF).to_bytes(2, "little")
    out += bytes([quads & 0xFF, height & 0xFF])
    for p in range(4):
        for y in range(height):
            for c in range(quads):
                x = 4 * c + p
                out.append(pixel(x, y) & 0xFF if x < width else 0)
    return bytes(out)


def pattern(seed, holes=True):
    """Colours 1..255 with holes of colour 0 (masked draws differ)."""
    def pixel(x, y):
        value = (x * 7 + y * 13 + seed * 31) % 256
        if holes and (x + 2 * y + seed) % 5 == 0:
            return 0
        return value or 1
    return pixel


def qpl(entry):
    return bytes(entry(i)[c] for i in range(256) for c in range(3))


def qar(members, count=None, directory=None):
    """An archive of (name, bytes) members; `count` replaces the stored
    count, `directory` the records (a list of (name, index, size))."""
    data = bytearray()
    records = []
    for name, body in members:
        records.append((name, len(data), len(body)))
        data += body
    out = bytearray(data)
    for name, index, size in directory if directory is not None else records:
        field = name.encode()[:15]
        out += field + bytes(15 - len(field))
        out += index.to_bytes(4, "little") + size.to_bytes(4, "little")
    stored = len(records) if count is None else count
    out += (stored & 0xFFFF).to_bytes(2, "little")
    return bytes(out)


# --- the scene cases ----------------------------------------------------------
# Each returns (files, command lines).

def background(page=0, width=320, height=240):
    return [f"FILL {page} 0 0 {width} {height} 5 1 3"]


def sprites_at_phases():
    files, lines = {}, background()
    for w in range(1, 10):
        name = f"W{w}.QUB"
        files[name] = qub(w, 7, pattern(w))
        for phase in range(4):
            x = 4 + 24 * phase + phase
            y = 10 * w
            lines.append(f"PUT {name} {x} {y} 0")
            lines.append(f"MASK {name} {x + 120} {y} 0")
            lines.append(f"FAST {name} {x + 220} {y} 0")
    return files, lines


def wide_sprites():
    files = {"W33.QUB": qub(33, 20, pattern(1)),
             "W255.QUB": qub(255, 30, pattern(2)),
             "W256.QUB": qub(256, 12, pattern(3)),
             "W1020.QUB": qub(1020, 9, pattern(4))}
    lines = ["WIDTH 1024"] + background(0, 1024, 60)
    lines += ["PUT W33.QUB 1 0 0", "MASK W33.QUB 38 0 0",
              "FAST W33.QUB 75 0 0",
              "PUT W255.QUB 2 20 0", "MASK W255.QUB 259 20 0",
              "FAST W255.QUB 517 21 0",
              "PUT W256.QUB 3 50 0", "MASK W256.QUB 263 50 0",
              "PUT W1020.QUB 0 62 0", "MASK W1020.QUB 1 71 0"]
    return files, lines


def negative_and_wrap():
    files = {"S.QUB": qub(9, 11, pattern(5)), "T.QUB": qub(33, 40, pattern(6))}
    lines = background(0) + ["FILL 0xFF00 -8 -3 40 5 9 2 1",
                             "FILL 0 -5 -5 3 3 77 0 0"]
    for x, y, page in [(-1, -1, 0), (-7, 3, 0), (-33, -40, 0x100),
                       (5, -2, 0xFFF0), (-2, 10, 0xFFFF), (318, 235, 0),
                       (-32768, 0, 0), (32767, 0, 0), (0, -32768, 0),
                       (100, 32767, 0)]:
        for verb, name in [("PUT", "S.QUB"), ("MASK", "T.QUB"),
                           ("FAST", "S.QUB"), ("FAST", "T.QUB")]:
            lines.append(f"{verb} {name} {x} {y} {page}")
    lines.append("MASK T.QUB 0x7FF0 0xFFFE 65535")
    return files, lines


def largest_sprites():
    # 516 x 127: the largest picture the format allows (65,534 bytes).
    files = {"BIG.QUB": qub(516, 127, pattern(7)),
             "WIDE.QUB": qub(1020, 64, pattern(8))}
    lines = ["WIDTH 1024"] + background(0, 1024, 64)
    lines += ["MASK BIG.QUB 3 1 0", "PUT WIDE.QUB 1 0 0x8000",
              "MASK BIG.QUB 1 5 0x8000"]
    return files, lines


def rectangle_copies():
    lines = background(0) + ["FILL 0x8000 0 0 320 240 200 0 0"]
    for k, (sx, sy, w, h) in enumerate(
            [(0, 0, 1, 1), (1, 2, 1, 5), (2, 3, 2, 4), (3, 1, 3, 3),
             (5, 7, 5, 2), (6, 0, 6, 9), (7, 4, 9, 7), (13, 8, 33, 11),
             (2, 100, 131, 20), (0, 50, 320, 1), (9, 60, 0, 5),
             (4, 60, 7, 0)]):
        dx = sx + 4 * (3 + 11 * k)
        lines.append(f"COPY {sx} {sy} {sx + w} {sy + h} {dx} {40 + 13 * k} "
                     f"0 0x8000 320 320")
    # Between pages of different widths, and back over the wrap.
    lines.append("COPY 1 1 30 9 5 200 0 0x4000 320 640")
    lines.append("COPY 3 0 70 20 -1 -3 0x4000 0xFFF0 640 160")
    return [{}, lines]


def palettes():
    files = {"A.QPL": qpl(lambda i: ((i * 3) % 64, (i * 5) % 64, (255 - i) % 64)),
             "HIGH.QPL": qpl(lambda i: (i, 255 - i, i // 2))}
    lines = ["PAL A.QPL", "RGB 7 63 0 31", "RGB 300 1 2 3", "ROT 10 20 0",
             "ROT 30 35 1", "ROT 0 255 1", "ROT 100 100 0", "ROT 250 255 0"]
    return files, lines


def palette_out_of_range():
    return ({"HIGH.QPL": qpl(lambda i: (i, 255 - i, i // 2))},
            ["PAL HIGH.QPL", "ROT 1 254 0", "RGB 0 255 128 64"])


def archives():
    ship = qub(13, 9, pattern(9))
    members = [(f"m{i}.qub", qub(1 + i % 7, 1 + i % 5, pattern(i)))
               for i in range(1424)]
    old = qar([("a.qub", ship), ("b.qub", qub(6, 4, pattern(10)))], count=3)
    full_name = "abcdefghijklmno"
    # TWO has no ending on the line: ".qar" is appended to it.
    files = {"ONE.QAR": qar([("ship.qub", ship)]),
             "TWO.qar": qar([("ship.qub", ship)]),
             "MANY.QAR": qar(members),
             "OLD.QAR": old,
             "FULL.QAR": qar([("x.qpl", bytes(768)), (full_name, ship)])}
    lines = background(0) + [
        "ARC ONE.QAR SHIP.QUB 3 2 0 MASK",
        "ARC TWO SHIP.QUB 20 2 0 PUT",
        "ARC ONE.QAR ship.qub 40 3 0 FAST",
        "ARC MANY.QAR m0.qub 1 30 0 PUT",
        "ARC MANY.QAR M777.QUB 11 30 0 MASK",
        "ARC MANY.QAR m1423.qub 21 30 0 FAST",
        "ARC OLD.QAR b.qub 5 60 0 PUT",
        "ARC OLD.QAR a.qub 15 60 0 MASK",
        f"ARC FULL.QAR {full_name.upper()}.QUB 30 60 0 FAST"]
    return files, lines


def pages_shown():
    return {}, background(0) + background(0x4B00) + ["SHOW 0x4B00",
                                                     "SHOW 19200", "SHOW 0"]


def every_width(widths):
    """One scene per width; the same drawing on each."""
    def scenes():
        sprite = qub(11, 6, pattern(11))
        runs = []
        for width in widths:
            lines = [f"WIDTH {width}", f"FILL 0 0 0 {min(width, 64)} 40 3 1 2",
                     "PUT S.QUB 1 1 0", "MASK S.QUB 6 9 0", "FAST S.QUB 3 17 0",
                     f"COPY 0 0 {min(width, 16)} 8 4 30 0 0 {width} {width}"]
            runs.append((f"W{width:04d}", lines))
        return {"S.QUB": sprite}, runs
    return scenes


SCENES = {
    "phases": sprites_at_phases,
    "wide": wide_sprites,
    "negative_wrap": negative_and_wrap,
    "largest": largest_sprites,
    "copies": rectangle_copies,
    "palettes": palettes,
    "palette_range": palette_out_of_range,
    "archives": archives,
    "pages": pages_shown,
}
ALL_WIDTHS = list(range(8, 2041, 8))
WIDTH_GROUPS = {f"widths_{i}": every_width(ALL_WIDTHS[i::4]) for i in range(4)}

# --- running DOSBox --------------------------------------------------------------


def run_dosbox(folder, commands, extra_conf=""):
    """Runs the DOS commands in DOSBox with `folder` as drive C and waits
    for DOSBox to end."""
    conf = os.path.join(folder, "dosbox.conf")
    with open(conf, "w") as out:
        out.write("[sdl]\noutput=surface\n[cpu]\ncycles=max\n" + extra_conf +
                  "\n[autoexec]\nmount c \"" + folder + "\"\nc:\n" +
                  "\n".join(commands) + "\nexit\n")
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy",
                       SDL_AUDIODRIVER="dummy", HOME=folder)
    with open(os.path.join(folder, "dosbox.log"), "w") as log:
        subprocess.run(["dosbox", "-conf", conf, "-noconsole"], cwd=folder,
                       env=environment, stdout=log, stderr=log,
                       stdin=subprocess.DEVNULL, timeout=TIMEOUT, check=False)


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, body in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare_dumps(dos_folder, kit_folder, memory="VRAM.BIN", registers="DAC.BIN"):
    """Empty when the card's dump equals the kit's, else what differs."""
    problems = []
    for dos_name, kit_name, what in [(memory, "VRAM.BIN", "video memory"),
                                     (registers, "DAC.BIN", "colour registers")]:
        dos_path = os.path.join(dos_folder, dos_name)
        if not os.path.exists(dos_path):
            error = os.path.join(dos_folder, "ERR.TXT")
            reason = open(error).read().strip() if os.path.exists(error) else ""
            return [f"DOSBox wrote no {dos_name} {reason}"]
        dos = open(dos_path, "rb").read()
        kit = open(os.path.join(kit_folder, kit_name), "rb").read()
        if dos != kit:
            at = first_difference(dos, kit)
            where = (f"plane {at // PLANE} offset {at % PLANE:#06x}"
                     if what == "video memory" else f"byte {at}")
            problems.append(
                f"{what} differs from the kit's at {where} (card "
                f"{dos[at] if at < len(dos) else None}, kit "
                f"{kit[at] if at < len(kit) else None}; {len(dos)} and "
                f"{len(kit)} bytes)")
    return problems


def replay(replay_program, folder, files, lines):
    write_files(folder, files)
    with open(os.path.join(folder, "CMDS.TXT"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    result = subprocess.run([replay_program, "CMDS.TXT"], cwd=folder,
                            timeout=TIMEOUT, check=False)
    if result.returncode != 0:
        error = os.path.join(folder, "ERR.TXT")
        raise SystemExit("the kit's replay refused the scene: " +
                         (open(error).read() if os.path.exists(error) else ""))


def scene_case(args, name):
    built = SCENES[name]() if name in SCENES else WIDTH_GROUPS[name]()
    files, lines = built
    runs = lines if name in WIDTH_GROUPS else [("CMDS", lines)]
    dos_folder = os.path.join(args.work, "dos")
    write_files(dos_folder, files)
    shutil.copy(args.qubview, os.path.join(dos_folder, "QUBVIEW.COM"))
    commands = []
    for tag, scene in runs:
        with open(os.path.join(dos_folder, tag + ".TXT"), "w",
                  newline="\r\n") as out:
            out.write(f"; the {name} scene\n" + "\n".join(scene) + "\n")
        commands.append(f"QUBVIEW /SCENE {tag}.TXT")
        if len(runs) > 1:
            commands += [f"REN VRAM.BIN {tag}.VRM", f"REN DAC.BIN {tag}.DAC"]
    with open(os.path.join(dos_folder, "RUN.BAT"), "w", newline="\r\n") as out:
        out.write("@ECHO OFF\n" + "\n".join(commands) + "\n")
    run_dosbox(dos_folder, ["CALL RUN.BAT"])
    problems = []
    for tag, scene in runs:
        kit_folder = os.path.join(args.work, "kit", tag)
        replay(args.replay, kit_folder, files, scene)
        memory, registers = ((f"{tag}.VRM", f"{tag}.DAC") if len(runs) > 1
                             else ("VRAM.BIN", "DAC.BIN"))
        problems += [f"{tag}: {p}" for p in
                     compare_dumps(dos_folder, kit_folder, memory, registers)]
    return problems


# --- messages and exit codes ---------------------------------------------------

NO_SUCH_FILE = "cannot be read: No such file or directory"
CUT_SHORT = "is cut short: fewer bytes than its width and height need"
HEADER = "is inconsistent: its plane header disagrees with its size"

# Each damaged file of tests/data/bad under an 8.3 name, and qubview's words
# for it.
DAMAGED = [
    ("count-above-gapped-members.qar", "damaged archive"),
    ("count-above-members-out-of-order.qar", "damaged archive"),
    ("count-above-unfilled-name.qar", "damaged archive"),
    ("data-past-directory.qar", "damaged archive"),
    ("huge-count.qar", "damaged archive"),
    ("index-past-directory.qar", "damaged archive"),
    ("negative-count.qar", "damaged archive"),
    ("one-byte.qar", "damaged archive"),
    ("overlapping-members.qar", "damaged archive"),
    ("second-record-bad.qar", "damaged archive"),
    ("size-wraps-around.qar", "damaged archive"),
    ("height-over-header-byte.qub", HEADER),
    ("negative-width.qub", "has a negative width: its width word 0xFFFB is "
     "-5 as the signed 16-bit number it is read as"),
    ("picture-cut-short.qub", CUT_SHORT),
    ("plane-header-disagrees.qub", HEADER),
    ("shorter-than-header.qub", CUT_SHORT),
    ("wrong-magic.qub", "is not a sprite file"),
]


def message_cases(bad_folder):
    """(arguments, subject, reason, errorlevel) and the files they need."""
    files, cases = {}, []
    for k, (source, reason) in enumerate(DAMAGED):
        name = f"B{k:02d}{os.path.splitext(source)[1].upper()}"
        files[name] = open(os.path.join(bad_folder, source), "rb").read()
        cases.append((name, name, reason, 1))
    ship = qub(5, 2, pattern(1))
    files.update({"SHIP.QUB": ship, "SHORT.QPL": bytes(767),
                  "HIGH.QPL": bytes([64]) * 768, "EMPTY.QAR": b"",
                  "NOSPRITE.QAR": qar([("a.qpl", bytes(768))]),
                  "GAME.PAL": bytes(786), "ZERO.QUB": b""})
    cases += [
        ("NONE.QUB", "NONE.QUB", NO_SUCH_FILE, 1),
        ("NONE.QAR", "NONE.QAR", NO_SUCH_FILE, 1),
        ("ZERO.QUB", "ZERO.QUB", "empty", 1),
        ("EMPTY.QAR", "EMPTY.QAR", "holds no sprite", 1),
        ("NOSPRITE.QAR", "NOSPRITE.QAR", "holds no sprite", 1),
        ("SHIP.QUB SHORT.QPL", "SHORT.QPL", "is shorter than a palette", 1),
        ("SHIP.QUB HIGH.QPL", "HIGH.QPL",
         "holds a value above 63, outside the VGA range", 1),
        ("SHIP.QUB NONE.QPL", "NONE.QPL", NO_SUCH_FILE, 1),
        ("/D SHIP.QUB GAME.PAL", "GAME.PAL", "is shorter than a palette", 1),
        ("/SCENE", None, None, 1),
    ]
    return files, cases


def messages_case(args):
    folder = os.path.join(args.work, "dos")
    files, cases = message_cases(args.bad)
    write_files(folder, files)
    shutil.copy(args.qubview, os.path.join(folder, "QUBVIEW.COM"))
    batch = []
    for k, (arguments, _, _, _) in enumerate(cases):
        batch += [f"QUBVIEW {arguments} > M{k:02d}.TXT",
                  f"IF ERRORLEVEL 1 ECHO {k:02d} 1 >> LEVELS.TXT",
                  f"IF NOT ERRORLEVEL 1 ECHO {k:02d} 0 >> LEVELS.TXT"]
    batch += ["QUBVIEW /? > USAGE.TXT",
              "IF ERRORLEVEL 1 ECHO usage 1 >> LEVELS.TXT",
              "IF NOT ERRORLEVEL 1 ECHO usage 0 >> LEVELS.TXT"]
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as out:
        out.write("@ECHO OFF\n" + "\n".join(batch) + "\n")
    run_dosbox(folder, ["CALL RUN.BAT"])
    problems = []
    levels_path = os.path.join(folder, "LEVELS.TXT")
    if not os.path.exists(levels_path):
        return ["the batch file wrote no LEVELS.TXT"]
    levels = dict(line.split() for line in
                  open(levels_path).read().split("\n") if line.strip())
    for k, (arguments, subject, reason, level) in enumerate(cases):
        got = open(os.path.join(folder, f"M{k:02d}.TXT"), "rb").read()
        if subject is not None:
            wanted = f"qubview: {subject}: {reason}\r\n".encode()
            if got != wanted:
                problems.append(f"QUBVIEW {arguments}: wrote {got!r}, "
                                f"wanted {wanted!r}")
        elif not got.startswith(b"QUBVIEW"):
            problems.append(f"QUBVIEW {arguments}: wrote {got!r}, not the usage")
        if levels.get(f"{k:02d}") != str(level):
            problems.append(f"QUBVIEW {arguments}: errorlevel "
                            f"{levels.get(f'{k:02d}')}, wanted {level}")
    usage = open(os.path.join(folder, "USAGE.TXT"), "rb").read()
    if b"usage : QUBVIEW GAME.QAR" not in usage or levels.get("usage") != "0":
        problems.append(f"QUBVIEW /? wrote {usage[:60]!r}, errorlevel "
                        f"{levels.get('usage')}")
    return problems


def no_vga_case(args):
    folder = os.path.join(args.work, "dos")
    write_files(folder, {"SHIP.QUB": qub(5, 2, pattern(1))})
    shutil.copy(args.qubview, os.path.join(folder, "QUBVIEW.COM"))
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as out:
        out.write("@ECHO OFF\nQUBVIEW SHIP.QUB > MSG.TXT\n"
                  "IF ERRORLEVEL 1 ECHO level 1 >> LEVEL.TXT\n"
                  "IF NOT ERRORLEVEL 1 ECHO level 0 >> LEVEL.TXT\n")
    run_dosbox(folder, ["CALL RUN.BAT"], "[dosbox]\nmachine=ega\n")
    message = open(os.path.join(folder, "MSG.TXT"), "rb").read()
    level = open(os.path.join(folder, "LEVEL.TXT")).read().strip()
    if message != b"qubview: this program needs a VGA\r\n" or level != "level 1":
        return [f"without a VGA: wrote {message!r}, errorlevel {level}"]
    return []


def demo_case(args):
    """QUBDEMO's test mode, and the kit's replay of its last frame."""
    folder = os.path.join(args.work, "dos")
    game = open(args.game, "rb").read()
    write_files(folder, {"GAME.QAR": game})
    shutil.copy(args.qubdemo, os.path.join(folder, "QUBDEMO.COM"))
    run_dosbox(folder, ["QUBDEMO /TEST 90 GAME.QAR > OUT.TXT"])
    script = os.path.join(folder, "DEMO.TXT")
    if not os.path.exists(script):
        return ["QUBDEMO wrote no DEMO.TXT: " +
                open(os.path.join(folder, "OUT.TXT"), "rb").read().decode()]
    kit_folder = os.path.join(args.work, "kit")
    lines = open(script).read().splitlines()
    problems = []
    if not any(line.startswith("ARC GAME.QAR") and line.endswith("FAST")
               for line in lines) or not any(line.endswith("MASK")
                                             for line in lines):
        problems.append("the last frame drew not both forms")
    replay(args.replay, kit_folder, {"GAME.QAR": game}, lines)
    return problems + compare_dumps(folder, kit_folder)


RIGHT, LEFT, ESC, CTRL_C = "4D00", "4B00", "011B", "2E03"
KEY_B, KEY_F, KEY_M, KEY_S = "3062", "2166", "326D", "1F73"
TEXT_TOP = 208  # the viewer's text rows start here


def shades(palette):
    """The viewer's backgrounds: colour 0, the first entry of middle
    brightness, the first brightest (by the sum of red, green and blue)."""
    sums = [sum(palette[3 * i:3 * i + 3]) for i in range(256)]
    middle = min(range(256), key=lambda i: (abs(2 * sums[i] - 189), i))
    brightest = min(range(256), key=lambda i: (-sums[i], i))
    return [0, middle, brightest]


def viewer_runs():
    """(arguments, keys, exit code, the kit's lines) for the viewer: S
    writes the screen, which must show the kit's drawing above the text."""
    palette = qpl(lambda i: (i % 64, (i * 3) % 64, 63 - i % 64))
    sprites = [("s1.qub", qub(13, 9, pattern(1))),
               ("s2.qub", qub(33, 20, pattern(2))),
               ("s3.qub", qub(9, 11, pattern(3)))]
    game = qar([("a.qpl", palette), ("notes.txt", b"not a sprite")] + sprites)
    grey = qpl(lambda i: (i // 4,) * 3)
    files = {"GAME.QAR": game, "A.QPL": palette, "SHIP.QUB": sprites[1][1],
             "GAME.PAL": bytes(19) + palette, "GREY.QPL": grey,
             "WIDE.QUB": qub(256, 3, pattern(4))}
    middle, brightest = shades(palette)[1:]
    runs = [
        ("GAME.QAR", [RIGHT, RIGHT, KEY_B, KEY_F, KEY_S, ESC], 0,
         ["PAL A.QPL", f"FILL 0 0 0 320 208 {middle} 0 0",
          "ARC GAME.QAR s3.qub 0 0 0 FAST"]),
        ("GAME.QAR", [LEFT, LEFT, KEY_M, KEY_B, KEY_B, KEY_S, CTRL_C], 0,
         ["PAL A.QPL", f"FILL 0 0 0 320 208 {brightest} 0 0",
          "ARC GAME.QAR s2.qub 0 0 0 MASK"]),
        ("SHIP.QUB A.QPL", [KEY_B, KEY_S, ESC], 0,
         ["PAL A.QPL", f"FILL 0 0 0 320 208 {middle} 0 0",
          "PUT SHIP.QUB 0 0 0"]),
        ("/D SHIP.QUB GAME.PAL", [KEY_M, KEY_F, KEY_S, ESC], 0,
         ["PAL A.QPL", "FAST SHIP.QUB 0 0 0"]),
        # Too wide for the fast form: shown in the normal form, in the
        # grey ramp.
        ("WIDE.QUB", [KEY_F, KEY_S, ESC], 0,
         ["PAL GREY.QPL", "PUT WIDE.QUB 0 0 0"]),
    ]
    return files, runs


def keys_case(args):
    files, runs = viewer_runs()
    problems = []
    for k, (arguments, keys, level, kit_lines) in enumerate(runs):
        folder = os.path.join(args.work, f"dos{k}")
        write_files(folder, files)
        shutil.copy(args.qubview, os.path.join(folder, "QUBVIEW.COM"))
        shutil.copy(args.keys, os.path.join(folder, "KEYS.COM"))
        with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as out:
            out.write("@ECHO OFF\n" + f"KEYS {' '.join(keys)}\n"
                      f"QUBVIEW {arguments} > OUT.TXT\n"
                      "IF ERRORLEVEL 1 ECHO level 1 >> LEVEL.TXT\n"
                      "IF NOT ERRORLEVEL 1 ECHO level 0 >> LEVEL.TXT\n"
                      "KEYS /MODE > MODE.TXT\n")
        run_dosbox(folder, ["CALL RUN.BAT"])
        what = f"QUBVIEW {arguments} with keys {' '.join(keys)}"
        level_got = open(os.path.join(folder, "LEVEL.TXT")).read().strip()
        mode = open(os.path.join(folder, "MODE.TXT")).read().strip()
        if level_got != f"level {level}" or mode != "03":
            problems.append(f"{what}: {level_got}, video mode {mode} after it")
        kit_folder = os.path.join(args.work, f"kit{k}")
        replay(args.replay, kit_folder, files, kit_lines)
        problems += [f"{what}: {p}" for p in
                     compare_screen(folder, kit_folder, TEXT_TOP)]
    return problems


def compare_screen(dos_folder, kit_folder, rows):
    """The rows above the text of the page shown (page 0, 320 wide) and
    the registers, the card's against the kit's."""
    if not os.path.exists(os.path.join(dos_folder, "VRAM.BIN")):
        return ["the viewer wrote no VRAM.BIN"]
    dos = open(os.path.join(dos_folder, "VRAM.BIN"), "rb").read()
    kit = open(os.path.join(kit_folder, "VRAM.BIN"), "rb").read()
    problems = []
    for plane in range(4):
        start, end = plane * PLANE, plane * PLANE + rows * 80
        if dos[start:end] != kit[start:end]:
            at = first_difference(dos[start:end], kit[start:end])
            problems.append(f"plane {plane} differs from the kit's at row "
                            f"{at // 80}, byte {at % 80}")
    if open(os.path.join(dos_folder, "DAC.BIN"), "rb").read() != \
            open(os.path.join(kit_folder, "DAC.BIN"), "rb").read():
        problems.append("the colour registers differ from the kit's")
    return problems


SPECIAL = {"messages": messages_case, "no_vga": no_vga_case, "keys": keys_case,
           "demo": demo_case}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--qubview")
    parser.add_argument("--replay")
    parser.add_argument("--qubdemo")
    parser.add_argument("--keys")
    parser.add_argument("--game")
    parser.add_argument("--bad")
    parser.add_argument("--work")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(list(SCENES) + list(WIDTH_GROUPS) + list(SPECIAL)))
        return 0
    random.seed(args.case)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.case in SPECIAL:
        problems = SPECIAL[args.case](args)
    else:
        problems = scene_case(args, args.case)
    for problem in problems:
        print(f"{args.case}: {problem}", file=sys.stderr)
    print(f"{args.case}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
