#!/usr/bin/env python3
"""Runs the examples of README.md and of zavorin(1) as they are written, and
compares what they print with what the documents show, byte for byte.

    examples_test.py ZAVORIN SOURCE_DIR

An example is a `console` block of README.md, or an .EX/.EE block of
docs/zavorin.1.in: lines that begin with "$ " are commands ("> " lines go on
with the one before), the lines behind each are what it prints, standard
output and standard error together, as a terminal shows them. The blocks of
one document run one after another in one shell, in a folder of their own
that starts with a copy of examples/ (song.rol, tune.rol, bank.bnk) and
other.bnk, the example bank without its strings. A manual block behind the
comment `.\\" not run: WHY` is left out, and so is a block that needs a
program this machine lacks, a render where the build cannot render, or
--play where it cannot play. --play plays into SDL's disk driver, unpaced,
onto the null device: it prints what a run on a sound card prints.
"""
import difflib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

NEW_FOLDER = "\x01new folder"
MARK = "\x01zavorin example\x01\n"
# What a missing program keeps from running; the tool's own are always here.
OUTSIDE_PROGRAMS = ("rsvg-convert", "jq", "timidity", "aplay")


def readme_blocks(text):
    blocks, block = [], None
    for line in text.splitlines(keepends=True):
        if block is None:
            if line.rstrip("\n") == "```console":
                block = []
        elif line.rstrip("\n") == "```":
            blocks.append(("", "".join(block)))
            block = None
        else:
            block.append(line)
    return blocks


ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")]


def unroff(line):
    out = line
    for escape, text in ROFF_ESCAPES:
        out = out.replace(escape, text)
    return out


def manual_blocks(text):
    """Each .EX block, with the reason it is not run ("" where it runs)."""
    blocks, block, why = [], None, ""
    for line in text.splitlines(keepends=True):
        if block is None:
            comment = re.match(r'\.\\" not run: (.*)', line)
            if comment:
                why = comment.group(1)
            elif line.startswith('.\\" examples from here: a new folder'):
                blocks.append((NEW_FOLDER, ""))
            elif line.startswith(".EX"):
                block = []
        elif line.startswith(".EE"):
            blocks.append((why, "".join(block)))
            block, why = None, ""
        else:
            block.append(unroff(line))
    return blocks


def commands_of(block):
    """The commands of a block, each with the lines it is written on."""
    commands, goes_on = [], False
    for line in block.splitlines(keepends=True):
        if line.startswith("$ "):
            commands.append([line])
        elif commands and (goes_on or line.startswith("> ")):
            commands[-1].append(line)
        text = line.rstrip("\n")
        goes_on = bool(commands) and text.endswith(("|", "\\", "&&"))
    return commands


def script_of(commands):
    """One shell script that runs the commands in turn, a mark behind each;
    $? carries over from one command to the next."""
    lines = []
    for written in commands:
        command = "\n".join(l[2:].rstrip("\n") if l.startswith(("$ ", "> ")) else l.rstrip("\n")
                            for l in written)
        lines.append("{ %s\n} 2>&1\n__status=$?\nprintf '\\001zavorin example\\001\\n'\n(exit $__status)\n"
                     % command)
    return "".join(lines)


def other_bank(source):
    found = importlib.util.spec_from_file_location("make_examples", os.path.join(source, "examples", "make_examples.py"))
    examples = importlib.util.module_from_spec(found)
    found.loader.exec_module(examples)
    kept = {name: record for name, record in examples.INSTRUMENTS.items() if name != "strings"}
    return examples.bank(kept, sorted(kept, key=lambda n: n.lower().encode()))


def new_folder(source):
    folder = tempfile.mkdtemp(prefix="zavorin-examples-")
    for f in ("song.rol", "tune.rol", "bank.bnk"):
        shutil.copy(os.path.join(source, "examples", f), folder)
    with open(os.path.join(folder, "other.bnk"), "wb") as f:
        f.write(other_bank(source))
    return folder


def run_document(name, blocks, zavorin, source, renders, encodes, plays):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZAVORIN")}
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull, SDL_DISKAUDIODELAY="0")
    env.update(PATH=os.path.dirname(os.path.abspath(zavorin)) + os.pathsep + env.get("PATH", ""), LC_ALL="C")
    folders = [new_folder(source)]
    shown, got, ran = [], [], 0
    try:
        for why, block in blocks:
            if why == NEW_FOLDER:
                folders.append(new_folder(source))
                continue
            commands = commands_of(block)
            if not commands:
                continue  # lines the tool prints, not an example to run
            written = "".join("".join(w) for w in commands)
            missing = [p for p in OUTSIDE_PROGRAMS if p in written and shutil.which(p) is None]
            encoded = re.search(r"\.(flac|opus|ogg|mp3)\b|--format", written) is not None
            plays_melody = any(w in written for w in ("--render", "--play", "--vgm", "--dro"))
            cannot = ("this build cannot render" if not renders and plays_melody
                      else "this build cannot play" if not plays and "--play" in written
                      else "this build writes WAV alone" if encoded and not encodes else "")
            if why or missing or cannot:
                reason = why or ("no " + ", ".join(missing) if missing else cannot)
                print(f"{name}: left out ({reason}):\n{block}")
                continue
            result = subprocess.run(["bash", "-c", script_of(commands)], cwd=folders[-1], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=600)
            outputs = result.stdout.decode("utf-8", "replace").split(MARK)
            shown.append(block)
            got.append("".join("".join(w) + out for w, out in zip(commands, outputs)) +
                       "".join(outputs[len(commands):]))
            ran += len(commands)
    finally:
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
    if shown != got:
        diff = difflib.unified_diff("".join(shown).splitlines(keepends=True),
                                    "".join(got).splitlines(keepends=True),
                                    f"{name} (as written)", f"{name} (as run)")
        sys.stdout.write("".join(diff))
        return False
    print(f"{name}: {ran} commands in {len(shown)} blocks print what it shows")
    return True


def main():
    zavorin, source = sys.argv[1], sys.argv[2]
    version = subprocess.run([zavorin, "--version"], stdout=subprocess.PIPE, check=True).stdout
    # The second line names the playback library; the encoding libraries
    # and the SDL it plays with follow it.
    lines = version.decode("utf-8", "replace").splitlines()
    renders = any(line.startswith("AdPlug ") for line in lines)
    encodes = not any(line.startswith("This build cannot write") for line in lines)
    plays = any(line.startswith("SDL ") for line in lines)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = readme_blocks(f.read())
    with open(os.path.join(source, "docs", "zavorin.1.in"), encoding="utf-8") as f:
        manual = manual_blocks(f.read())
    if not readme or not manual:
        print("no examples found")
        return 1
    ok = run_document("README.md", readme, zavorin, source, renders, encodes, plays)
    ok = run_document("zavorin(1)", manual, zavorin, source, renders, encodes, plays) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
