#!/usr/bin/env python3
"""The DOS programs' figures: the sizes of QUBVIEW.COM and QUBDEMO.COM
(target: 48 KB each) and the demo's frame time in DOSBox at a fixed
386-class speed (cycles=fixed 25000; target: one 60 Hz retrace, 16.7 ms),
with 16 sprites of 32 x 32 from the game's archive, half masked and half
in the fast form, repaired and flipped, and the fast form against masked.

  figures.py BUILD_DIR      (a build with the DOS programs and game.qar)
"""

import datetime
import os
import platform
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

FRAMES = 600
SIZE_TARGET = 48 * 1024


def members(archive):
    """(name, bytes) of each member of an archive."""
    count = int.from_bytes(archive[-2:], "little")
    directory = len(archive) - 2 - 23 * count
    out = []
    for k in range(count):
        record = archive[directory + 23 * k:directory + 23 * (k + 1)]
        name = record[:15].split(b"\0")[0].decode()
        index = int.from_bytes(record[15:19], "little")
        size = int.from_bytes(record[19:23], "little")
        out.append((name, archive[index:index + size]))
    return out


def processor():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    programs = {name: os.path.join(build, "dos", name)
                for name in ("QUBVIEW.COM", "QUBDEMO.COM")}
    game = open(os.path.join(build, "game", "game.qar"), "rb").read()
    # The 32 x 32 sprites, the tile under them and the palette.
    keep = ("enemya.qub", "enemyb.qub", "tile.qub", "game.qpl")
    chosen = [(n, b) for n, b in members(game) if n in keep]
    answer = subprocess.run(["dosbox", "--version"], capture_output=True,
                            text=True)
    version = next((line.strip() for line in
                    (answer.stdout + answer.stderr).splitlines()
                    if "version" in line.lower()), "DOSBox")
    print(f"machine: {processor()}, {os.cpu_count()} cores, "
          f"{platform.system()} {platform.release()}; {version}, "
          "cycles=fixed 25000")
    print(f"date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC")
    for name, path in programs.items():
        size = os.path.getsize(path)
        print(f"{name}: {size} bytes ({size / 1024:.1f} KB; target "
              f"{SIZE_TARGET // 1024} KB: {'met' if size <= SIZE_TARGET else 'missed'})")
    with tempfile.TemporaryDirectory() as folder:
        dosbox.write_files(folder, {"GAME.QAR": dosbox.qar(chosen)})
        with open(programs["QUBDEMO.COM"], "rb") as program:
            dosbox.write_files(folder, {"QUBDEMO.COM": program.read()})
        dosbox.run_dosbox(folder, [f"QUBDEMO /TEST {FRAMES} GAME.QAR > OUT.TXT"],
                          "[cpu]\ncycles=fixed 25000\n")
        text = open(os.path.join(folder, "FRAMES.TXT")).read()
    times = {}
    for line in text.splitlines():
        if "ms a frame" in line:
            what, value = line.split(":")
            times[what.strip()] = float(value.split()[0])
    print(f"16 sprites of 32 x 32 over {FRAMES} frames, the drawing of a frame "
          "(repairs, sprites, colours, page flip; not the wait for the retrace):")
    for what, ms in times.items():
        print(f"  {what}: {ms:.1f} ms a frame"
              f"{' (target 16.7 ms: ' + ('met' if ms <= 16.7 else 'missed') + ')' if what.startswith('half') else ''}")
    masked, fast = times.get("all masked"), times.get("all fast")
    if masked and fast:
        print(f"  the fast form takes {fast / masked:.2f} x the masked form's time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
