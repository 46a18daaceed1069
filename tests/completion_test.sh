#!/usr/bin/env bash
# The bash completion, sourced into bash with bash-completion loaded: what
# it offers at each position of a command line, in a folder of songs, a
# bank, a record file, another file, a subfolder and a folder named like a
# record file; behind a redirection, and below ~.
# Usage: completion_test.sh COMPLETION_FILE BASH_COMPLETION_SCRIPT
set -uo pipefail
completion=$(realpath "$1")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/work/sub" "$dir/work/old.rec" "$dir/home/deep"
touch "$dir/home/tune.rol" "$dir/home/notes.txt"
export HOME=$dir/home
cd "$dir/work" || exit 1
touch song.rol LOUD.ROL bank.bnk music.rec notes.txt sub/inner.rol tune.MID

# shellcheck source=/dev/null
source "$2"
# shellcheck source=/dev/null
source "$completion"

# Each case: the line typed up to the cursor | the sorted offers.
cases=(
  'zavorin |--add --bank --check --dro --extract --extract-bank --fill-bank --force --format --help --instruments --jobs --json --list --midi --move --new --picture --play --quiet --remove --rename --render --version --vgm -a -b -f -j -l -n -q'
  # The prefix words: each offered until it is given; the option word and
  # its files come behind them.
  'zavorin -q |--add --bank --check --dro --extract --extract-bank --fill-bank --force --format --help --instruments --jobs --json --list --midi --move --new --picture --play --remove --rename --render --version --vgm -a -b -f -j -l -n'
  'zavorin --json -j 4 |--add --bank --check --dro --extract --extract-bank --fill-bank --force --format --help --instruments --list --midi --move --new --picture --play --quiet --remove --rename --render --version --vgm -a -b -f -l -n -q'
  'zavorin -j |'
  'zavorin --jobs=8 --q|--quiet'
  'zavorin -j8 -q -l |music.rec old.rec sub'
  'zavorin --quiet --json --check bank.bnk |music.rec old.rec sub'
  'zavorin -q --render 1 bank.bnk |music.rec old.rec sub'
  'zavorin -q --add song.rol music.rec |'
  'zavorin -q -j 2 --fill-bank bank.bnk |bank.bnk music.rec old.rec sub'
  'zavorin --json --instruments |bank.bnk music.rec old.rec sub'
  'zavorin -json |'
  'zavorin -q -jobs |'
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
  'zavorin -bank |'
  'zavorin -midi |'
  'zavorin -rename 1 x |'
  'zavorin -extract 1 |'
  'zavorin -help |'
  'zavorin -new |LOUD.ROL old.rec song.rol sub'
  'zavorin -add |LOUD.ROL old.rec song.rol sub'
  'zavorin -list |music.rec old.rec sub'
  'zavorin -blank |LOUD.ROL old.rec song.rol sub'
  'zavorin -l music.rec > |LOUD.ROL bank.bnk music.rec notes.txt old.rec song.rol sub tune.MID'
  'zavorin >out.txt -n |LOUD.ROL old.rec song.rol sub'
  'zavorin -l music.rec 2>~/|~/deep ~/notes.txt ~/tune.rol'
  'zavorin -n ~/|~/deep ~/tune.rol'
  'zavorin -b ~/t|'
  'zavorin --remove |'
  'zavorin --remove 2 |music.rec old.rec sub'
  'zavorin --rename 2 |'
  'zavorin --rename 2 Waltz |music.rec old.rec sub'
  'zavorin --move 3 1 |music.rec old.rec sub'
  'zavorin --move 3 1 music.rec |'
  'zavorin --extract |music.rec old.rec sub'
  'zavorin --extract 2 music.rec |LOUD.ROL old.rec song.rol sub'
  'zavorin --check |bank.bnk music.rec old.rec sub'
  'zavorin --check bank.bnk |music.rec old.rec sub'
  'zavorin --render |music.rec old.rec sub'
  'zavorin --render 1 |bank.bnk music.rec old.rec sub'
  'zavorin --render 1 music.rec |old.rec sub'
  'zavorin --render 1 bank.bnk |music.rec old.rec sub'
  'zavorin --render 1 bank.bnk music.rec |old.rec sub'
  'zavorin --render 1 music.rec out.wav |'
  'zavorin --vgm 1 bank.bnk |music.rec old.rec sub'
  'zavorin --dro 1 music.rec |old.rec sub'
  'zavorin --play |music.rec old.rec sub'
  'zavorin --play 1 |bank.bnk music.rec old.rec sub'
  'zavorin --play 1 bank.bnk |music.rec old.rec sub'
  'zavorin --instruments |bank.bnk music.rec old.rec sub'
  'zavorin --instruments bank.bnk |'
  'zavorin --extract-bank |music.rec old.rec sub'
  'zavorin --extract-bank music.rec |bank.bnk old.rec sub'
  'zavorin --fill-bank |bank.bnk music.rec old.rec sub'
  'zavorin --fill-bank bank.bnk bank.bnk |bank.bnk music.rec old.rec sub'
  'zavorin --midi |music.rec old.rec sub'
  'zavorin --midi tune music.rec |old.rec sub tune.MID'
  'zavorin --midi tune music.rec out.mid |'
  'zavorin --picture 1 |bank.bnk music.rec old.rec sub'
  'zavorin --picture 1 music.rec |old.rec sub'
  'zavorin --picture 1 bank.bnk music.rec |old.rec sub'
  # -f before the word, as the other prefix words.
  'zavorin -f -q |--add --bank --check --dro --extract --extract-bank --fill-bank --format --help --instruments --jobs --json --list --midi --move --new --picture --play --remove --rename --render --version --vgm -a -b -j -l -n'
  # Behind a long word the prefix words stand among its words, up to a
  # "--", and leave the places of the others as they are.
  'zavorin --extract 2 -|-- --force --format --jobs --json --quiet -f -j -q'
  # --format takes a format's word, behind it or behind "=".
  'zavorin --format |flac mp3 ogg opus wav'
  'zavorin --render --format=o|ogg opus'
  'zavorin --format flac --render 1 |bank.bnk music.rec old.rec sub'
  'zavorin --extract -q 2 --force music.rec |LOUD.ROL old.rec song.rol sub'
  'zavorin --render -j 2 1 --jobs=4 bank.bnk |music.rec old.rec sub'
  'zavorin --check -j4 --json |bank.bnk music.rec old.rec sub'
  'zavorin --render -j |'
  'zavorin --fill-bank -q bank.bnk -f |bank.bnk music.rec old.rec sub'
  'zavorin --extract 2 music.rec -- |LOUD.ROL old.rec song.rol sub'
  'zavorin --extract -- -q |music.rec old.rec sub'
  'zavorin --extract 2 music.rec -- -|'
  # Behind a letter every word is one of its own.
  'zavorin -l -|'
  'zavorin -n -q |music.rec old.rec sub'
)

# Sets COMP_WORDS to the words of the line $1 as bash gives them to a
# completion: split at blanks, and each word again where a run of the
# characters that break words starts or ends ("2>~/" is "2" ">" "~/").
split_line() {
  local -a blank_words
  local word run='^([<>=;|&(:]+|[^<>=;|&(:]+)(.*)$'
  read -r -a blank_words <<<"$1"
  COMP_WORDS=()
  for word in "${blank_words[@]}"; do
    while [[ $word =~ $run ]]; do
      COMP_WORDS+=("${BASH_REMATCH[1]}")
      word=${BASH_REMATCH[2]}
    done
  done
  [[ $1 == *' ' ]] && COMP_WORDS+=('')
}

failed=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  split_line "$line"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _zavorin zavorin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | xargs)
  if [[ $got != "$expected" ]]; then
    echo "FAIL '$line': offered '$got', expected '$expected'"
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "all ${#cases[@]} positions complete as expected"
exit $failed
