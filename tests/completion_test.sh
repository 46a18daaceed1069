#!/usr/bin/env bash
# The bash completion, sourced into plain bash: what it offers at each
# position of a command line, in a folder of songs, a bank, a record file,
# another file, a subfolder and a folder named like a record file.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir sub old.rec
touch song.rol LOUD.ROL bank.bnk music.rec notes.txt sub/inner.rol

# shellcheck source=/dev/null
source "$completion"

# Each case: the line typed up to the cursor | the sorted offers.
cases=(
  'zavorin |--add --bank --help --list --new --version -a -b -l -n'
  'zavorin --b|--bank'
  'zavorin -n |LOUD.ROL old.rec song.rol sub'
  'zavorin --add |LOUD.ROL old.rec song.rol sub'
  'zavorin -n s|song.rol sub'
  'zavorin -n sub/|sub/inner.rol'
  'zavorin -b |bank.bnk old.rec sub'
  'zavorin --bank |bank.bnk old.rec sub'
  'zavorin -l |music.rec old.rec sub'
  'zavorin -bl |music.rec old.rec sub'
  'zavorin n |LOUD.ROL old.rec song.rol sub'
  'zavorin -n song.rol |music.rec old.rec sub'
  'zavorin -b bank.bnk |music.rec old.rec sub'
  'zavorin -l music.rec |'
  'zavorin -a song.rol music.rec |'
  'zavorin --help |'
  'zavorin --banks |'
  'zavorin -N |'
  'zavorin -x |'
)

failed=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _zavorin zavorin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "FAIL '$line': offered '$got', expected '$expected'"
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "all ${#cases[@]} positions complete as expected"
exit $failed
