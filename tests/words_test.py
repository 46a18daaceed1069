#!/usr/bin/env python3
"""Holds `zavorin --help`, the SYNOPSIS of zavorin(1) and both completions to
the same operation words, so that none of them can leave a word out.

    words_test.py ZAVORIN SOURCE_DIR

The operation words are the long words of --help's table (--list, --check,
--help, ...); the option words are those it names behind "Before the option
word" (--quiet, --json, --jobs, ...). Each document must name every
operation word and no other; an option word may stand in it or not, as the
document finds fit, but a long word that --help names nowhere is an error.
"""
import os
import re
import subprocess
import sys

LONG_WORD = re.compile(r"(?<![\w-])--[a-z][a-z-]*")


def help_words(zavorin):
    text = subprocess.run([zavorin, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("  --"))
    options_at = next(i for i, l in enumerate(lines) if l.startswith("Before the option word"))
    operations, options = set(), set()
    for line in lines[start:options_at]:
        if line.startswith("  -"):
            operations |= set(LONG_WORD.findall(line.split("  ")[1]))
    for line in lines[options_at + 1:]:
        if not line.startswith("  -"):
            break
        options |= set(LONG_WORD.findall(line.split("  ")[1]))
    return operations, options


def synopsis_words(source):
    with open(os.path.join(source, "docs", "zavorin.1.in"), encoding="utf-8") as f:
        text = f.read()
    synopsis = text.split(".SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0]
    return set(LONG_WORD.findall(synopsis.replace("\\-", "-")))


def bash_words(source):
    with open(os.path.join(source, "completion", "zavorin.bash"), encoding="utf-8") as f:
        text = f.read()
    words = set()
    for variable in ("_zavorin_words", "_zavorin_prefix"):
        value = re.search(variable + r"='([^']*)'", text)
        if value is None:
            raise SystemExit(f"completion/zavorin.bash: no {variable}")
        words |= set(LONG_WORD.findall(value.group(1)))
    return words


def zsh_words(source):
    with open(os.path.join(source, "completion", "_zavorin"), encoding="utf-8") as f:
        text = f.read()
    # The entries of its _describe lists: 'WORD:description'.
    return set(re.findall(r"^\s*'(--[a-z][a-z-]*):", text, re.MULTILINE))


def main():
    zavorin, source = sys.argv[1], sys.argv[2]
    operations, options = help_words(zavorin)
    if not operations or not options:
        print("--help names no operation word or no option word")
        return 1
    ok = True
    for name, words in (("the SYNOPSIS of zavorin(1)", synopsis_words(source)),
                        ("completion/zavorin.bash", bash_words(source)),
                        ("completion/_zavorin", zsh_words(source))):
        lacking = sorted(operations - words)
        unknown = sorted(words - operations - options)
        if lacking:
            print(f"{name} lacks {' '.join(lacking)}, which --help names")
        if unknown:
            print(f"{name} names {' '.join(unknown)}, which --help does not")
        ok = ok and not lacking and not unknown
        if not lacking and not unknown:
            print(f"{name}: the {len(operations)} operation words of --help")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
