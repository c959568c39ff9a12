#!/usr/bin/env bash
# Whole-process comparison of sheets cut into frames: `tavrick --frames NxN`
# on a 2,000 x 2,000 RGBA PNG, into a folder and into an archive, for frames
# of 16 x 16 (15,625 files; too many for an archive, which holds 1,424
# members) and 64 x 64 (961), each against decoding the same
# PNG alone (bench/decode_picture, linked as tavrick is) in the same rounds
# (target: at most 2 x). And floors of the files alone: a C program
# (bench/floor.c) creating the same number of files of the same size in an
# empty folder, each appearing whole as tavrick's do, and created straight
# (not atomic), so that a figure the file system alone rules out shows as
# such.
#
#   bench/sheet_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default build/default) holds tavrick/tavrick and
# bench/decode_picture; the script builds nothing but the floor. Every
# command runs once a round, the rounds' order shuffled, each run into a
# fresh folder made and removed outside its time; each figure is the median
# of the rounds' ratios to the decode. ROUNDS (default 7) sets the rounds;
# WORK_DIR (default /var/tmp, on disk) is where the files are written; KEEP=1
# keeps them; SUMMARY names a file to which the figures are appended as one
# JSON line. Needs Pillow for Debian's /usr/bin/python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(realpath "${1:-$root/build/default}")
tavrick=$build/tavrick/tavrick
decode=$build/bench/decode_picture

. "$here/common.sh"
require cc "$python" "$tavrick" "$decode"

work_folder "${WORK_DIR:-/var/tmp}" sheet-bench
cc -O2 -o "$work/floor" "$here/floor.c"
echo "tavrick: $tavrick"
echo "work: $work ($(df --output=fstype "$work" | tail -1))"

"$python" - "$work" "$tavrick" "$decode" "${ROUNDS:-7}" <<'PY'
import json, os, random, shutil, statistics, subprocess, sys, time
from PIL import Image

work, tavrick, decode, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
floor = os.path.join(work, "floor")

# The sheet of bench/image_bench.cpp: 16 x 16 cells of 200 colours, each
# with a transparent gap of 2 pixels.
side = 2000
sheet = os.path.join(work, "sheet.png")
picture = Image.new("RGBA", (side, side))
pixels = []
for y in range(side):
    for x in range(side):
        index = 1 + (x // 16 * 3 + y // 16 * 7) % 200
        gap = x % 16 < 2 or y % 16 < 2
        pixels.append((index * 4 % 256, 255 - index, index // 50 * 64,
                       0 if gap else 255))
picture.putdata(pixels)
picture.save(sheet)
print(f"sheet: {side} x {side} RGBA, {os.path.getsize(sheet):,} bytes")

def run(argv):
    return subprocess.run(argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode

def files_of(size):
    """How many frame files a cut into a folder makes, and their size."""
    out = os.path.join(work, f"probe-{size}")
    os.mkdir(out)
    if run([tavrick, "--frames", f"{size}x{size}", "--output-dir", out,
            sheet]) != 0:
        sys.exit(f"tavrick failed on {size} x {size} frames")
    names = [n for n in os.listdir(out) if n.endswith(".qub")]
    sizes = {os.path.getsize(os.path.join(out, n)) for n in names}
    shutil.rmtree(out)
    if len(sizes) != 1:
        sys.exit(f"frames of {size} x {size} differ in size: {sizes}")
    return len(names), sizes.pop()

# The most members an archive holds (qubLib::maxMembers).
archive_members = 1424
commands = {"decode alone": lambda d: [decode, sheet]}
for size in (16, 64):
    count, length = files_of(size)
    commands[f"tavrick {size}x{size} into a folder"] = (
        lambda d, s=size: [tavrick, "--frames", f"{s}x{s}", "--output-dir", d,
                           sheet])
    if count <= archive_members:
        commands[f"tavrick {size}x{size} into an archive"] = (
            lambda d, s=size: [tavrick, "--frames", f"{s}x{s}", "--archive",
                               os.path.join(d, "sheet.qar"), sheet])
    else:
        print(f"{size} x {size} frames into an archive: not run, {count:,} "
              f"members where an archive holds {archive_members:,}")
    commands[f"floor: {count:,} files of {length} bytes"] = (
        lambda d, c=count, l=length: [floor, "-f", str(c), str(l), d])
    commands[f"floor-plain: {count:,} files of {length} bytes"] = (
        lambda d, c=count, l=length: [floor, "-F", str(c), str(l), d])

def calls_per_file(size, count):
    """System calls of one cut into a folder (strace -c -f), per file."""
    if not shutil.which("strace"):
        return None
    out, summary = os.path.join(work, "counted"), os.path.join(work, "calls")
    os.mkdir(out)
    run(["strace", "-c", "-f", "-o", summary, tavrick, "--frames",
         f"{size}x{size}", "--output-dir", out, sheet])
    shutil.rmtree(out)
    # The summary's last line: "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
    total = [l.split() for l in open(summary) if l.rstrip().endswith("total")]
    return int(total[-1][3]) / count if total else None

for size in (16, 64):
    count, _ = files_of(size)
    per_file = calls_per_file(size, count)
    if per_file is not None:
        print(f"system calls of tavrick {size}x{size} into a folder: "
              f"{per_file:.2f} a file ({count:,} files)")

times = {name: [] for name in commands}
names = list(commands)
for round_number in range(rounds):
    random.shuffle(names)
    for name in names:
        out = os.path.join(work, "out")
        os.mkdir(out)
        argv = commands[name](out)
        start = time.perf_counter()
        status = run(argv)
        times[name].append(time.perf_counter() - start)
        shutil.rmtree(out)
        if status != 0:
            sys.exit(f"{name}: status {status}")

reference = times["decode alone"]
ratio = {name: statistics.median(t / r for t, r in zip(runs, reference))
         for name, runs in times.items()}
print(f"\nmedian of {rounds} interleaved rounds, ratio to the decode alone "
      "(each round's ratio, then their median)")
for name in commands:
    print(f"  {name:42s} {statistics.median(times[name]) * 1e3:9.1f} ms"
          f"  x{ratio[name]:6.2f}")
for name in commands:
    if name.startswith("tavrick"):
        print(f"  {name} / decode = {ratio[name]:.2f} (target <= 2): "
              f"{'met' if ratio[name] <= 2 else 'NOT met'}")
if os.environ.get("SUMMARY"):
    with open(os.environ["SUMMARY"], "a") as out:
        out.write(json.dumps({
            "group": "sheet", "rounds": rounds,
            "milliseconds": {n: statistics.median(t) * 1e3
                             for n, t in times.items()},
            "to_decode": ratio}) + "\n")
PY
