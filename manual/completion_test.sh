#!/usr/bin/env bash
# Drives the generated completion functions as bash-completion would: sets
# the words of a command line, calls the function, and compares what it
# offers. Arguments: the folder of the completion files, the qar program.
set -uo pipefail
completions=$1
qar=$2
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "completion_test: $bash_completion is missing (package bash-completion)" >&2
  exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"
for tool in tavrick qar; do
  # shellcheck source=/dev/null
  source "$completions/$tool"
done
qar() { "$qar" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch ship.pcx ship.PNG notes.txt game.qpl game.gpl art.qar
mkdir sprites
printf 'member' > ship.qub
"$qar" add art ship.qub >/dev/null
"$qar" add -j art "$work/game.qpl" >/dev/null

failures=0
# check "what it is" "expected words, sorted" word...
check() {
  local what=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "_${COMP_WORDS[0]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
    "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $what: offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

check "long options by prefix" "--palette" tavrick --pal
check "pictures as operands" "ship.PNG ship.pcx sprites" tavrick ""
check "palette files for --palette" "game.gpl game.qpl ship.PNG ship.pcx sprites" tavrick --palette ""
check "folders for --output-dir" "sprites" tavrick --output-dir ""
check "qar's commands" "add delete extract list" qar ""
check "archives after a command" "art.qar sprites" qar list ""
check "an archive's members for extract" "game.qpl ship.qub" qar extract art.qar ""
check "members by prefix for delete" "ship.qub" qar delete art.qar sh
check "files for add" "art.qar game.gpl game.qpl notes.txt ship.PNG ship.pcx ship.qub sprites" qar add art.qar ""

[ "$failures" -eq 0 ] || exit 1
echo "completion_test: every offer as expected"
