# What the whole-process benchmarks share, sourced by them: the tools they
# need, and a work folder removed when the script ends (KEEP=1 keeps it).
python=/usr/bin/python3

# require TOOL...: every tool found (a name on the path or a path), and
# Pillow for $python, which makes the pictures.
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  "$python" -c 'import PIL' 2>/dev/null || { echo "missing: Pillow for $python" >&2; exit 1; }
}

# work_folder PARENT NAME: sets $work to a new folder in PARENT.
work_folder() {
  work=$(mktemp -d "$1/tavrick-$2-XXXXXX")
  trap 'if [ "${KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi' EXIT
}
