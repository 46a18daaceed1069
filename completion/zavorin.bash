# bash completion for zavorin(1): the prefix words, the option word, then the
# files it takes.
# It stands on bash-completion's own helpers (_init_completion, _filedir),
# so that redirections, ~ and quoting complete as for any other command.
#
# The operation is told from the option word the way the tool tells it: the
# long words exactly, any other word starting with "--" as none, a long word
# typed with one dash as none unless its letters choose what it names
# (-new, -add, -list), else the first of the letters n, a, l and b found in
# the word, behind any prefix words (-q, --quiet, --json, -f, --force, -j N,
# --jobs N, --format FORMAT). Behind a long word the prefix words may stand among its words
# too, up to a "--"; behind the letters every word is one of theirs.
# A new option word is a line in _zavorin_words and one in
# _zavorin_operation; what a new operation takes is a line in
# _zavorin_takes.

# The prefix words, offered with the option words until each is given.
_zavorin_prefix='-q --quiet --json -f --force -j --jobs --format'
# The formats --format takes.
_zavorin_formats='wav flac opus ogg mp3'

# The option words, offered first.
_zavorin_words='-n -a -l -b --new --add --list --bank --remove --rename --move --extract --check
  --render --instruments --extract-bank --fill-bank --midi --picture --vgm --dro --play --help
  --version'

# Prints the operation that the option word $1 chooses, or nothing.
_zavorin_operation() {
  case $1 in
    --new) echo n ;;
    --add) echo a ;;
    --list) echo l ;;
    --bank) echo b ;;
    --remove | --rename | --move | --extract | --check | --render | --instruments | \
      --extract-bank | --fill-bank | --midi | --picture | --vgm | --dro | --play) echo "${1#--}" ;;
    --*) ;;
    # The prefix words typed with one dash are typos too.
    -quiet | -json | -jobs) ;;
    *)
      local letter=
      case $1 in
        *n*) letter=n ;;
        *a*) letter=a ;;
        *l*) letter=l ;;
        *b*) letter=b ;;
      esac
      if [[ $1 == -[!-]* && " ${_zavorin_words//$'\n'/ } " == *" -$1 "* &&
        $(_zavorin_operation "-$1") != "$letter" ]]; then
        return
      fi
      echo "$letter"
      ;;
  esac
}

# Prints the extension of the file the operation $1 takes at each place
# after the option word: the song or the bank, then the record file (which
# is also what -l lists). A "-" stands for a word that is no file (a
# melody, a name, a position); "bnk,rec" for either. The words behind the
# option word are in `operands`, from _zavorin.
_zavorin_takes() {
  case $1 in
    n | a) echo rol rec ;;
    b) echo bnk rec ;;
    l) echo rec ;;
    remove) echo - rec ;;
    rename | move) echo - - rec ;;
    # --extract RECORD, or MELODY RECORD [OUT]; --check [BNK] RECORD.
    extract) echo rec rec rol ;;
    # --midi RECORD, or MELODY RECORD [OUT], as --extract.
    midi) echo rec rec mid ;;
    check) echo bnk,rec rec ;;
    # --render RECORD, or MELODY [BNK] RECORD [OUT]: a bank as the second
    # word makes the record file the third (the words of the line being
    # completed, from _zavorin).
    render) [[ ${operands[1]-} == *.[bB][nN][kK] ]] && echo rec bnk rec wav,flac,opus,ogg,mp3 || echo rec bnk,rec wav,flac,opus,ogg,mp3 ;;
    # --vgm and --dro RECORD, or MELODY [BNK] RECORD [OUT], as --render.
    vgm) [[ ${operands[1]-} == *.[bB][nN][kK] ]] && echo rec bnk rec vgm,vgz || echo rec bnk,rec vgm,vgz ;;
    dro) [[ ${operands[1]-} == *.[bB][nN][kK] ]] && echo rec bnk rec dro || echo rec bnk,rec dro ;;
    # --picture MELODY [BNK] RECORD OUT, as --render.
    picture) [[ ${operands[1]-} == *.[bB][nN][kK] ]] && echo - bnk rec svg || echo - bnk,rec svg ;;
    # --play RECORD, or MELODY [BNK] RECORD, as --render without OUT.
    play) [[ ${operands[1]-} == *.[bB][nN][kK] ]] && echo rec bnk rec || echo rec bnk,rec ;;
    instruments) echo bnk,rec ;;
    extract-bank) echo rec bnk ;;
    # --fill-bank [BNK ...] RECORD: any word up to the cursor may be either.
    fill-bank) for ((i = 0; i <= ${#operands[@]}; i++)); do printf 'bnk,rec '; done ;;
  esac
}

_zavorin() {
  local cur prev words cword
  _init_completion || return

  # The format behind --format, or behind "--format=" (which comes as three
  # words).
  if [[ $prev == --format || ($prev == = && ${words[cword - 2]-} == --format) ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_zavorin_formats" -- "$cur")
    return
  fi

  # The option word stands at `at`, behind the prefix words; -j and --jobs
  # take a number, the word behind them ("--jobs=4" comes as three words).
  local at=1 given=' '
  while ((at < cword)); do
    case ${words[at]} in
      -q | --quiet) given+='-q --quiet ' ;;
      --json) given+='--json ' ;;
      -f | --force) given+='-f --force ' ;;
      -j[0-9]*) given+='-j --jobs ' ;;
      -j | --jobs)
        given+='-j --jobs '
        [[ ${words[at + 1]-} == = ]] && ((at++))
        ((at++))
        ;;
      --format)
        given+='--format '
        [[ ${words[at + 1]-} == = ]] && ((at++))
        ((at++))
        ;;
      *) break ;;
    esac
    ((at++))
  done
  ((at > cword)) && return

  if ((cword == at)); then
    local offers=$_zavorin_words word
    for word in $_zavorin_prefix; do
      [[ $given == *" $word "* ]] || offers+=" $word"
    done
    mapfile -t COMPREPLY < <(compgen -W "$offers" -- "$cur")
    return
  fi

  # The words behind the option word; behind a long word, without the
  # prefix words and the numbers of -j, up to a "--".
  local operation
  operation=$(_zavorin_operation "${words[at]}")
  [[ $operation ]] || return
  local -a operands=() takes
  local i ended=
  [[ ${words[at]} == --* ]] || ended=yes
  for ((i = at + 1; i < cword; i++)); do
    if [[ $ended ]]; then
      operands+=("${words[i]}")
      continue
    fi
    case ${words[i]} in
      --) ended=yes ;;
      -q | --quiet | --json | -f | --force | -j[0-9]*) ;;
      -j | --jobs | --format)
        [[ ${words[i + 1]-} == = ]] && ((i++))
        ((i++))
        ;;
      *) operands+=("${words[i]}") ;;
    esac
  done
  # The number of -j, or the format.
  ((i > cword)) && return
  if [[ ! $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_zavorin_prefix --" -- "$cur")
    return
  fi

  read -r -a takes <<<"$(_zavorin_takes "$operation")"
  local extension=${takes[${#operands[@]}]-}
  [[ $extension && $extension != - ]] || return

  # Capitals in the extension match too; folders are offered as well, so
  # that a path can be followed down.
  local pattern='' letter i
  for ((i = 0; i < ${#extension}; i++)); do
    letter=${extension:i:1}
    if [[ $letter == , ]]; then
      pattern+='|'
    else
      pattern+="[${letter,}${letter^}]"
    fi
  done
  _filedir "$pattern"
}

complete -F _zavorin zavorin
