#!/usr/bin/env bash
# Whole-process comparisons of the converter's runs over many pictures, each
# figure a ratio to a reference measured in the same hyperfine run:
#
# 1. `tavrick ship.png` against `tavrick ship.pcx`, the same 320 x 200
#    picture of 255 colours (target: PNG within 1.3 x of PCX);
# 2. 1,000 frames of 16 x 16 cut from one sheet into one archive by one run,
#    against 1,000 runs of `tavrick frame.png` and `qar add` each (target: at
#    least 20 x faster);
# 3. one run over 100 pictures against 100 runs of one picture each.
#
#   bench/convert_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default build/default) holds tavrick/tavrick and tools/qar/qar;
# the script builds nothing. It needs hyperfine and Pillow for Debian's
# /usr/bin/python3 (scripts/install-test-tools.sh installs both). RUNS sets
# hyperfine's count for the short commands (default 100), LOOP_RUNS for the
# loops of 1,000 and 100 runs (default 3); WORK_DIR (default /dev/shm) is
# where the files are written; KEEP=1 keeps them; SUMMARY names a file to
# which each group's figures are appended as one JSON line; PNG_ONLY=1 runs
# the first group alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(realpath "${1:-$root/build/default}")
tavrick=$build/tavrick/tavrick
qar=$build/tools/qar/qar
runs=${RUNS:-100}
loop_runs=${LOOP_RUNS:-3}

. "$here/common.sh"
require hyperfine "$python" "$tavrick" "$qar"

work_folder "${WORK_DIR:-/dev/shm}" convert-bench
echo "tavrick: $tavrick"
echo "work: $work ($(df --output=fstype "$work" | tail -1))"

# The pictures: a 320 x 200 picture of 255 colours and index 0 as PNG
# (indexed) and PCX; a sheet of 40 x 25 frames of 16 x 16 in RGBA with a
# transparent background, and the same frames as 1,000 PNG files; 100
# pictures of 32 x 32.
"$python" - "$work" <<'PY'
import os, random, sys
from PIL import Image
work = sys.argv[1]
random.seed(1)
palette = [(i * 7) % 256 for i in range(768)]
picture = Image.new("P", (320, 200))
picture.putdata([random.randrange(0, 256) for _ in range(320 * 200)])
picture.putpalette(palette)
picture.save(os.path.join(work, "ship.pcx"))
picture.save(os.path.join(work, "ship.png"))

colours = [(random.randrange(1, 64) * 4, random.randrange(64) * 4,
            random.randrange(64) * 4, 255) for _ in range(200)]
sheet = Image.new("RGBA", (640, 400), (0, 0, 0, 0))
os.mkdir(os.path.join(work, "frames"))
for k in range(1000):
    frame = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    frame.putdata([colours[(k + x * y) % len(colours)] if (x + y + k) % 3 else
                   (0, 0, 0, 0) for y in range(16) for x in range(16)])
    sheet.paste(frame, ((k % 40) * 16, (k // 40) * 16))
    frame.save(os.path.join(work, "frames", "f%d.png" % k))
sheet.save(os.path.join(work, "sheet.png"))

os.mkdir(os.path.join(work, "batch"))
for k in range(100):
    small = Image.new("P", (32, 32))
    small.putdata([random.randrange(0, 256) for _ in range(32 * 32)])
    small.putpalette(palette)
    small.save(os.path.join(work, "batch", "p%d.png" % k))
PY

cat >"$work/frames_one_by_one.sh" <<SH
#!/bin/sh
# Each frame converted by its own run and added by its own qar run.
set -e
cd "$work/frames"
for k in \$(seq 0 999); do
  "$tavrick" f\$k.png
  "$qar" add game.qar f\$k.qub >/dev/null
done
SH
cat >"$work/batch_one_by_one.sh" <<SH
#!/bin/sh
set -e
cd "$work/batch"
for k in \$(seq 0 99); do "$tavrick" p\$k.png; done
SH
chmod +x "$work/frames_one_by_one.sh" "$work/batch_one_by_one.sh"

# Every command once, so that a failure shows here and not as a fast time.
(cd "$work" && "$tavrick" ship.png && "$tavrick" ship.pcx &&
 "$tavrick" --archive sheet.qar --frames 16x16 sheet.png &&
 [ "$("$qar" list sheet.qar | grep -c qub)" = 1000 ])
(cd "$work/batch" && "$tavrick" p*.png)

report() {  # report JSON LABEL TARGET: the ratios of the commands to the first
  "$python" - "$@" <<'PY'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
reference = results[0]
print(f"\n{sys.argv[2]} (mean of {len(reference['times'])} runs)")
for r in results:
    spread = r["stddev"] or 0.0  # none for a single run
    print(f"  {r['command']:28s} {r['mean']*1e3:10.3f} ms  ±{spread*1e3:8.3f}"
          f"  x{r['mean']/reference['mean']:8.2f}")
print(f"  {sys.argv[3]}")
if os.environ.get("SUMMARY"):
    with open(os.environ["SUMMARY"], "a") as out:
        out.write(json.dumps({
            "group": "convert", "set": sys.argv[2], "target": sys.argv[3],
            "runs": len(reference["times"]),
            "commands": [{"command": r["command"],
                          "milliseconds": r["mean"] * 1e3,
                          "to_first": r["mean"] / reference["mean"],
                          "median_to_first": r["median"] / reference["median"]}
                         for r in results]}) + "\n")
PY
}

hyperfine -N --warmup 10 --runs "$runs" --style basic \
  --export-json "$work/png.json" \
  -n "tavrick ship.pcx" "$tavrick $work/ship.pcx" \
  -n "tavrick ship.png" "$tavrick $work/ship.png" >"$work/png.log"
report "$work/png.json" "PNG against PCX, 320 x 200" "target: PNG within 1.3 x of PCX"
# PNG_ONLY=1: this group alone (bench/report repeats it in rounds).
[ "${PNG_ONLY:-0}" = 1 ] && exit 0

hyperfine --warmup 1 --runs "$loop_runs" --style basic \
  --export-json "$work/frames.json" \
  --prepare "rm -f $work/sheet.qar $work/frames/game.qar" \
  -n "one run: sheet into archive" \
  "$tavrick --archive $work/sheet.qar --frames 16x16 $work/sheet.png" \
  -n "1,000 tavrick + qar add runs" "$work/frames_one_by_one.sh" \
  >"$work/frames.log"
report "$work/frames.json" "1,000 frames of 16 x 16 into one archive" \
  "target: the one run at least 20 x faster"

hyperfine --warmup 1 --runs "$loop_runs" --style basic \
  --export-json "$work/batch.json" \
  -n "one run over 100 pictures" "sh -c 'cd $work/batch && $tavrick p*.png'" \
  -n "100 runs of one picture" "$work/batch_one_by_one.sh" \
  >"$work/batch.log"
report "$work/batch.json" "100 pictures of 32 x 32" "(no target; the cost of a start)"
