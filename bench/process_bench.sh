#!/usr/bin/env bash
# Whole-process comparison: `tavrick x.pcx` against a floor of our own (read
# the file and write two files of its bytes, each through a temporary name
# and a rename, as tavrick promises its outputs), cp, pcxtoppm, ImageMagick
# and Pillow, on the same 320 x 200 picture of about 64 KB, once with every
# file on disk and once on tmpfs (/dev/shm). Prints each command's mean time
# and its ratio to the floor measured in the same hyperfine run. Builds
# nothing of the project.
#
#   bench/process_bench.sh [TAVRICK_BINARY] [PICTURE.pcx]
#
# TAVRICK_BINARY defaults to build/default/tavrick/tavrick; without a picture
# one is made with Pillow. RUNS and WARMUP set hyperfine's counts; KEEP=1
# keeps the work directories (JSON exports included); DISK_DIR (default
# /var/tmp) is where the on-disk run works; SUMMARY names a file to which
# each set's figures are appended as one JSON line (bench/report reads it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tavrick=$(realpath "${1:-$root/build/default/tavrick/tavrick}")
picture=${2:-}
runs=${RUNS:-300}
warmup=${WARMUP:-30}

. "$here/common.sh"
require hyperfine cc cp pcxtoppm convert-im6.q16 "$python" "$tavrick"

tools=$(mktemp -d "${TMPDIR:-/tmp}/tavrick-process-tools-XXXXXX")
on_disk=$(mktemp -d "${DISK_DIR:-/var/tmp}/tavrick-process-XXXXXX")
on_tmpfs=$(mktemp -d /dev/shm/tavrick-process-XXXXXX)
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then
    echo "kept: $tools $on_disk $on_tmpfs"
  else
    rm -rf "$tools" "$on_disk" "$on_tmpfs"
  fi
}
trap cleanup EXIT

cc -O2 -o "$tools/floor" "$here/floor.c"
cc -O2 -o "$tools/stdout_to" "$here/stdout_to.c"

# The Pillow peer: decode the picture and write its pixels.
cat >"$tools/pillow_decode.py" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as picture:
    pixels = picture.tobytes()
with open(sys.argv[2], "wb") as out:
    out.write(pixels)
PY

if [ -z "$picture" ]; then
  # Noise in colours below 0xC0, so nearly every pixel is one stored byte:
  # 128 + 64,000 + 769 bytes, just under the loader's 64 KB.
  picture="$tools/x.pcx"
  "$python" - "$picture" <<'PY'
import random, sys
from PIL import Image
random.seed(1)
picture = Image.new("P", (320, 200))
picture.putdata([random.randrange(1, 0xC0) for _ in range(320 * 200)])
picture.putpalette([(i * 7) % 256 for i in range(768)])
picture.save(sys.argv[1])
PY
fi
echo "picture: $picture ($(stat -c %s "$picture") bytes)"
echo "tavrick: $tavrick"

measure() {  # measure DIR LABEL
  local dir=$1 label=$2
  cp "$picture" "$dir/x.pcx"
  local f="$tools/floor" w="$tools/stdout_to"
  "$tavrick" "$dir/x.pcx" >"$dir/tavrick.out"
  [ -s "$dir/x.qub" ] && [ -s "$dir/x.qpl" ] || {
    echo "tavrick wrote no output: $(cat "$dir/tavrick.out")" >&2; exit 1; }
  hyperfine -N --warmup "$warmup" --runs "$runs" --style basic \
    --export-json "$dir/result.json" \
    -n floor "$f $dir/x.pcx $dir/f.qub $dir/f.qpl" \
    -n tavrick "$tavrick $dir/x.pcx" \
    -n floor-plain "$f -p $dir/x.pcx $dir/floor.out" \
    -n floor-durable "$f -s $dir/x.pcx $dir/d.qub $dir/d.qpl" \
    -n cp "cp $dir/x.pcx $dir/cp.out" \
    -n stdout_to+floor "$w $dir/wrap.out $f -p $dir/x.pcx $dir/floor2.out" \
    -n pcxtoppm "$w $dir/x.ppm pcxtoppm $dir/x.pcx" \
    -n imagemagick "convert-im6.q16 $dir/x.pcx gray:$dir/x.gray" \
    -n pillow "$python $tools/pillow_decode.py $dir/x.pcx $dir/x.raw" \
    >"$dir/hyperfine.log"
  [ "$(stat -c %s "$dir/x.ppm")" -gt 64000 ] || { echo "pcxtoppm failed" >&2; exit 1; }
  "$python" - "$dir/result.json" "$label" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mean = {name: r["mean"] for name, r in results.items()}
floor = mean["floor"]
# stdout_to costs one more exec; take it off the program it wraps.
wrapper = max(0.0, mean["stdout_to+floor"] - mean["floor-plain"])
corrected = dict(mean)
corrected["pcxtoppm"] = mean["pcxtoppm"] - wrapper
print(f"\n{sys.argv[2]}: mean over {len(results['floor']['times'])} runs, ratio to floor")
for name in ["floor", "tavrick", "floor-plain", "floor-durable", "cp",
             "pcxtoppm", "imagemagick", "pillow"]:
    r = results[name]
    note = " (stdout_to's own cost taken off)" if name == "pcxtoppm" else ""
    print(f"  {name:14s} {corrected[name]*1e3:8.3f} ms  ±{r['stddev']*1e3:6.3f}"
          f"  x{corrected[name]/floor:6.2f}{note}")
peers = ["cp", "pcxtoppm", "imagemagick", "pillow"]
ratio = corrected["tavrick"] / floor
fastest = min(peers, key=lambda p: corrected[p])
print(f"  tavrick / floor = {ratio:.2f} (target <= 1.3): "
      f"{'met' if ratio <= 1.3 else 'NOT met'}")
print(f"  tavrick / fastest peer ({fastest}) = "
      f"{corrected['tavrick']/corrected[fastest]:.2f} (target < 1): "
      f"{'met' if corrected['tavrick'] < corrected[fastest] else 'NOT met'}")
print(f"  tavrick / floor-plain = {corrected['tavrick']/mean['floor-plain']:.2f}"
      " (floor-plain writes one file straight, with no atomicity)")
print(f"  tavrick / floor-durable = {corrected['tavrick']/mean['floor-durable']:.2f}"
      " (floor-durable also fsyncs its two files; tavrick only renames them)")
if os.environ.get("SUMMARY"):
    # The medians too, corrected the same way: a few slow runs on a loaded
    # machine move a mean more.
    median = {name: r["median"] for name, r in results.items()}
    median["pcxtoppm"] -= max(0.0, median["stdout_to+floor"] -
                              median["floor-plain"])
    with open(os.environ["SUMMARY"], "a") as out:
        out.write(json.dumps({
            "group": "process", "set": sys.argv[2],
            "runs": len(results["floor"]["times"]),
            "milliseconds": {n: v * 1e3 for n, v in corrected.items()},
            "to_floor": {n: v / floor for n, v in corrected.items()},
            "median_to_floor": {n: v / median["floor"]
                                for n, v in median.items()}}) + "\n")
PY
}

# The system calls of one run each, outputs there already as in the runs
# timed (strace -c -f; skipped without strace).
count_calls() {  # count_calls DIR
  local dir=$1
  command -v strace >/dev/null || { echo "system calls: not counted (no strace)"; return; }
  # The summary's last line: "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
  calls() { strace -c -f -o "$dir/calls" "$@" >/dev/null &&
    awk '$NF == "total" {print $4}' "$dir/calls"; }
  echo "system calls of one run: tavrick $(calls "$tavrick" "$dir/x.pcx")," \
    "floor $(calls "$tools/floor" "$dir/x.pcx" "$dir/f.qub" "$dir/f.qpl")," \
    "floor-plain $(calls "$tools/floor" -p "$dir/x.pcx" "$dir/floor.out")"
}

measure "$on_disk" "outputs on disk ($(df --output=fstype "$on_disk" | tail -1))"
count_calls "$on_disk"
measure "$on_tmpfs" "outputs on tmpfs (/dev/shm)"
