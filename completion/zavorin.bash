# bash completion for zavorin(1): the option word, then the files it takes.
#
# The operation is told from the option word the way the tool tells it: the
# long words exactly, any other word starting with "--" as none, else the
# first of the letters n, a, l and b found in the word.

_zavorin_operation() {
  case $1 in
    --new) echo n ;;
    --add) echo a ;;
    --list) echo l ;;
    --bank) echo b ;;
    --*) ;;
    *n*) echo n ;;
    *a*) echo a ;;
    *l*) echo l ;;
    *b*) echo b ;;
  esac
}

_zavorin() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W '-n -a -l -b --new --add --list --bank --help --version' -- "$cur")
    return 0
  fi

  # The song for -n and -a, the bank for -b, then the record file (which is
  # also what -l lists). Capitals in the extension match too.
  local pattern
  case $(_zavorin_operation "${COMP_WORDS[1]}"):$COMP_CWORD in
    [na]:2) pattern='*.[rR][oO][lL]' ;;
    b:2) pattern='*.[bB][nN][kK]' ;;
    l:2 | [nab]:3) pattern='*.[rR][eE][cC]' ;;
    *) return 0 ;;
  esac

  # Folders complete as well, so that a path can be followed down.
  compopt -o filenames 2>/dev/null
  local -a files folders
  local file
  mapfile -t folders < <(compgen -d -- "$cur")
  mapfile -t files < <(compgen -f -X "!$pattern" -- "$cur")
  for file in "${files[@]}"; do
    [[ -d $file ]] || COMPREPLY+=("$file")
  done
  COMPREPLY+=("${folders[@]}")
  return 0
}

complete -F _zavorin zavorin
