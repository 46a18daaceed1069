#!/usr/bin/env python3
"""Measures zavorin against standard tools that move the same bytes.

Each row runs two commands interleaved (A B A B ...) and compares their
median wall times as a ratio, zavorin over its peer: lower is better. Peak
memory is the largest resident size of any zavorin run but the render of
every melody, whose threads each count 8 MiB. The workloads are
made in a temporary folder that is removed at the end.

The render of a 90 s song is timed against adplay, AdPlug's own player, on
the same song with the same bank beside it as standard.bnk: both spend
their time in the same emulator, Nuked OPL3.

Usage: bench.py ZAVORIN [--render] [--render-only] [--bank-only] [--chip-only] [--rounds N] [--folder DIR]
"""
import argparse
import os
import pty
import random
import resource
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import make_examples  # noqa: E402
import songs  # noqa: E402

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB

peak_kib = 0
peak_runs = []
terminal_runs = []  # for each run on a terminal, whether it showed progress


def run(argv, cwd, stdin=b"", ours=False, statuses=(0,)):
    """Runs one command to its end, which must exit with one of `statuses`;
    returns its wall time in seconds."""
    if ours and len(peak_runs) < 64:
        peak_runs.append((argv, cwd, stdin, statuses))
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    proc.stdin.write(stdin)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode not in statuses:
        sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), proc.returncode, err.decode()))
    return elapsed


def run_on_terminal(argv, cwd):
    """Runs one command to its end with standard error on a terminal of its
    own, read as it goes; returns its wall time in seconds."""
    master, terminal = pty.openpty()
    shown = []
    reader = threading.Thread(target=drain, args=(master, shown))
    reader.start()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=terminal)
    status = proc.wait()
    elapsed = time.perf_counter() - start
    os.close(terminal)
    reader.join()
    os.close(master)
    if status != 0:
        sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), status, b"".join(shown).decode()))
    # A run of a second or less shows nothing: how many showed it is told.
    terminal_runs.append(b"MiB" in b"".join(shown))
    return elapsed


def drain(fd, into):
    """Reads a terminal until its last writer has closed it."""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        into.append(data)


def peak_memory(argv, cwd, stdin, statuses=(0,)):
    """The largest resident size of one run, in KiB. It runs under
    /usr/bin/time: a child of this Python process would report the parent's
    size, inherited through fork, as its own."""
    out = os.path.join(cwd, "peak.txt")
    run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, cwd, stdin, statuses=statuses)
    with open(out) as f:
        return int(f.read().split()[-1])


def pair(rounds, a, b, before=None):
    """Median times of two thunks run interleaved."""
    times_a, times_b = [], []
    for _ in range(rounds):
        if before:
            before()
        times_a.append(a())
        if before:
            before()
        times_b.append(b())
    return statistics.median(times_a), statistics.median(times_b)


def measure_peaks(work):
    """Runs once more, untimed, each kind of run of ours seen so far."""
    global peak_kib
    seen = set()
    for argv, cwd, stdin, statuses in peak_runs:
        key = tuple(argv)
        if key not in seen and cwd == work:
            seen.add(key)
            peak_kib = max(peak_kib, peak_memory(argv, cwd, stdin, statuses))
    peak_runs.clear()


def rol(size, seed):
    """A song of `size` bytes (4 or more): the version words of a ROL song,
    0.4, which -n and -a ask for, then bytes that tell their offset."""
    return b"\0\0\x04\0" + bytes((i * 31 + seed) & 0xFF for i in range(4, size))


def entry(name, song):
    data = song[44:52] + song[53:54] + song[197:]
    return struct.pack("<i", len(data)) + name.encode().ljust(20, b"\0") + data


def write_record(path, bank, count, song):
    """A record file of `count` melodies, each made of `song`."""
    with open(path, "wb") as f:
        f.write(b"ZKR-ROLS1\x1a" + struct.pack("<i", 14 + len(bank)) + bank + struct.pack("<h", count))
        body = entry("melody", song)
        for _ in range(count):
            f.write(body)


def padded_song(size):
    """The example song with real tracks, padded to `size` bytes with bytes
    behind its tracks."""
    song = make_examples.intro()
    return song + bytes(size - len(song))


def write_long_melody(path, size):
    """A record file of one melody of about `size` bytes whose tracks run its
    whole length: voice 0 holds silent notes (of no duration) up to one of a
    tick, so that a check reads every byte of it."""
    song = make_examples.rol_song(0, 4, 4, 120.0, [], {})
    head = song[44:52] + song[53:54]
    tempo = song[197:197 + 6]
    voices = song[197 + 6:]
    lead = voices[:17]                      # voice 0's note track: its name, then length 0
    lead = lead[:15] + struct.pack("<h", 1)
    behind = struct.pack("<hh", 60, 1) + voices[17:]
    silent = (size - len(head) - len(tempo) - len(lead) - len(behind)) // 4
    length = len(head) + len(tempo) + len(lead) + 4 * silent + len(behind)
    with open(path, "wb") as f:
        f.write(b"ZKR-ROLS1\x1a" + struct.pack("<ih", 14, 1))
        f.write(struct.pack("<i", length) + b"long".ljust(20, b"\0") + head + tempo + lead)
        chunk = struct.pack("<hh", 60, 0) * (MIB // 4)
        for _ in range(silent // (MIB // 4)):
            f.write(chunk)
        f.write(struct.pack("<hh", 60, 0) * (silent % (MIB // 4)))
        f.write(behind)


def write_archive(path, count, member):
    """An ar archive of `count` members holding `member`."""
    with open(path, "wb") as f:
        f.write(b"!<arch>\n")
        for i in range(count):
            name = ("m%d/" % i).ljust(16).encode()
            head = name + b"0".ljust(12) + b"0".ljust(6) + b"0".ljust(6) + b"644".ljust(8)
            head += str(len(member)).ljust(10).encode() + b"`\n"
            f.write(head + member + (b"\n" if len(member) % 2 else b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zavorin")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--folder", default=None)
    parser.add_argument("--render", action="store_true", help="adds the render row (a build with AdPlug)")
    parser.add_argument("--render-only", action="store_true", help="only the render row")
    parser.add_argument("--bank-only", action="store_true", help="only the rows of the bank")
    parser.add_argument("--picture-only", action="store_true", help="only the row of --picture")
    parser.add_argument("--report-only", action="store_true", help="only the rows of the check's report")
    parser.add_argument("--chip-only", action="store_true",
                        help="only the rows of --vgm and --dro (a build with AdPlug)")
    parser.add_argument("--encode-only", action="store_true",
                        help="only the rows of the encoded renders (a build with libsndfile)")
    args = parser.parse_args()
    tool = os.path.abspath(args.zavorin)
    work = tempfile.mkdtemp(prefix="zavorin-bench-", dir=args.folder)
    rows = []
    try:
        only = args.bank_only or args.picture_only or args.report_only or args.chip_only \
            or args.encode_only
        if args.render and not only:
            render_row(tool, work, args.rounds, rows)
            render_all_row(tool, work, args.rounds, rows)
            play_rows(tool, work, args.rounds, rows)
        if args.render and (not only or args.chip_only) and not args.render_only:
            chip_rows(tool, work, args.rounds, rows)
        if args.render and not only or args.encode_only:
            encode_rows(tool, work, args.rounds, rows)
        if args.chip_only or args.encode_only:
            pass
        elif args.picture_only:
            picture_row(tool, work, args.rounds, rows)
        elif args.bank_only:
            bank_rows(tool, work, args.rounds, rows)
        elif args.report_only:
            report_rows(tool, work, args.rounds, rows)
        elif not args.render_only:
            midi_row(tool, work, args.rounds, rows)
            picture_row(tool, work, args.rounds, rows)
            record_rows(tool, work, args.rounds, rows)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    rows.append(("peak memory of any run (MiB)", peak_kib / KIB, 8.0, "largest resident size"))
    print()
    print("%-55s %8s %8s  %s" % ("work", "ratio", "target", "figures"))
    failed = 0
    for title, value, target, figures in rows:
        ok = value <= target
        failed += not ok
        print("%-55s %8.3f %8.2f  %s %s" % (title, value, target, figures, "" if ok else "MISSED"))
    print()
    print("bench: %d of %d targets met" % (len(rows) - failed, len(rows)))
    return 1 if failed else 0


def notes_pair(tool, work, rounds, rows, ours, theirs, title, target):
    """Runs `ours` against `theirs` (each the words after the tool's name,
    writing the melody of a song of 352,000 notes, 11 voices of 32,000
    notes of one tick each in percussive mode, to melody.EXT) and adds the
    row of their ratio. Each writes a new file: the peaks are taken of each
    run alone."""
    voices = [{"notes": [(60 + v, 1)] * 32000} for v in range(11)]
    write_record(os.path.join(work, "notes.rec"), b"", 1, songs.rol(voices, mode=0))
    outputs = [os.path.join(work, "melody." + ext) for ext in ("mid", "rol", "svg", "vgm")]

    def clear():
        for path in outputs:
            if os.path.exists(path):
                os.remove(path)

    ours_time, theirs_time = pair(
        rounds,
        lambda: run([tool] + ours, work, ours=True),
        lambda: run([tool] + theirs, work, ours=True),
        before=clear)
    global peak_kib
    peak_runs.clear()
    for argv in (ours, theirs):
        clear()
        peak_kib = max(peak_kib, peak_memory([tool] + argv, work, b""))
    clear()
    rows.append((title, ours_time / theirs_time, target,
                 "%.2f ms / %.2f ms" % (ours_time * 1e3, theirs_time * 1e3)))
    os.remove(os.path.join(work, "notes.rec"))


def midi_row(tool, work, rounds, rows):
    """--midi of the song of 352,000 notes against --extract of the same
    melody: both read the whole song and write a new file, made durable
    and named."""
    notes_pair(tool, work, rounds, rows, ["--midi", "1", "notes.rec"],
               ["--extract", "1", "notes.rec"], "--midi of 11 x 32,000 notes / --extract of it", 3.0)


def picture_row(tool, work, rounds, rows):
    """--picture of the song of 352,000 notes against --midi of it."""
    notes_pair(tool, work, rounds, rows, ["--picture", "1", "notes.rec"],
               ["--midi", "1", "notes.rec"], "--picture of 11 x 32,000 notes / --midi of it", 3.0)


def write_piece(tool, work):
    """Writes the 90 s song on nine voices as song.rol and its bank as
    bank.bnk in `work`, and makes song.rec of both with the tool; returns
    the bank's bytes."""
    print("bench: making the 90 s song in %s" % work, flush=True)
    song, bank = songs.piece(90)
    for name, data in (("song.rol", song), ("bank.bnk", bank)):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    run([tool, "-n", "song.rol", "song.rec"], work, b"piece\n")
    run([tool, "-b", "bank.bnk", "song.rec"], work)
    return bank


def render_row(tool, work, rounds, rows):
    """5. Render a 90 s song on nine voices to a WAV file with --render, from
    a record file the tool makes of it and its bank, against adplay writing
    the same song through the same emulator at the same rate, with the same
    bank beside it as standard.bnk."""
    if not shutil.which("adplay"):
        print("bench: no adplay here, the render row is skipped")
        return
    bank = write_piece(tool, work)
    with open(os.path.join(work, "standard.bnk"), "wb") as f:
        f.write(bank)
    ours_wav = os.path.join(work, "ours.wav")

    def fresh():
        """--render never writes over a file: the last one goes first."""
        if os.path.exists(ours_wav):
            os.remove(ours_wav)
    ours, peer = pair(
        min(rounds, 7),
        lambda: run([tool, "--render", "1", "song.rec", "ours.wav"], work, ours=True),
        lambda: run(["adplay", "-e", "nuked", "-O", "disk", "-d", "adplay.wav", "-f", "49716",
                     "--stereo", "--16bit", "-o", "-q", "song.rol"], work),
        before=fresh)
    fresh()
    measure_peaks(work)
    with open(ours_wav, "rb") as f:
        ours_wav_bytes = f.read()
    with open(os.path.join(work, "adplay.wav"), "rb") as f:
        peer_wav = f.read()
    seconds = (len(ours_wav_bytes) - 44) / 4 / 49716
    # adplay runs the player's ticks on a clock of its own, in blocks of
    # whole frames: the sound is the same until the first tick ends at
    # another frame.
    a, b = ours_wav_bytes[44:], peer_wav[44:]
    same = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    rows.append(("--render of a 90 s song / adplay of it", ours / peer, 1.1,
                 "%.2f s / %.2f s; %.1f s of audio a second; frames the same as adplay's "
                 "from the start: %d of %d (adplay: %d)"
                 % (ours, peer, seconds / ours, same // 4, len(a) // 4, len(b) // 4)))
    for name in ("ours.wav", "adplay.wav", "song.rec", "VESPOLIN.$$$"):
        os.remove(os.path.join(work, name))


def chip_rows(tool, work, rounds, rows):
    """--vgm, the player's register writes with no emulator run: of the 90 s
    song against --render of it to a WAV file (at most a tenth); of the song
    of 352,000 notes against --midi of it; --vgm RECORD of 32 melodies of
    30 s on the P processors this run may use against the 32 runs of one
    melody each, one at a time, within 1.5 of a perfect schedule; and --dro
    beside --vgm. Their peaks count in the row of peak memory."""
    write_piece(tool, work)
    outputs = [os.path.join(work, name) for name in ("ours.vgm", "ours.wav", "ours.dro")]

    def fresh():
        for path in outputs:
            if os.path.exists(path):
                os.remove(path)
    vgm, wav = pair(min(rounds, 7),
                    lambda: run([tool, "--vgm", "1", "song.rec", "ours.vgm"], work, ours=True),
                    lambda: run([tool, "--render", "1", "song.rec", "ours.wav"], work, ours=True),
                    before=fresh)
    dro, _ = pair(rounds, lambda: run([tool, "--dro", "1", "song.rec", "ours.dro"], work, ours=True),
                  lambda: 0.0, before=fresh)
    fresh()
    measure_peaks(work)
    fresh()
    rows.append(("--vgm of a 90 s song / --render of it to WAV", vgm / wav, 0.1,
                 "%.2f ms / %.2f ms; --dro of it %.2f ms" % (vgm * 1e3, wav * 1e3, dro * 1e3)))
    for name in ("song.rec", "song.rol", "bank.bnk", "VESPOLIN.$$$"):
        os.remove(os.path.join(work, name))

    notes_pair(tool, work, rounds, rows, ["--vgm", "1", "notes.rec"], ["--midi", "1", "notes.rec"],
               "--vgm of 11 x 32,000 notes / --midi of it", 3.0)

    together, alone, processors, target, peak = collection_pair(
        tool, work, min(rounds, 5), "--vgm", "vgm", True)
    global peak_kib
    peak_kib = max(peak_kib, peak)
    rows.append(("--vgm RECORD of 32 x 30 s on %d processors / 32 runs" % processors,
                 together / alone, target,
                 "%.2f ms / %.2f ms; a perfect schedule: %.3f" % (together * 1e3, alone * 1e3,
                                                                  target / 1.5)))


def play_rows(tool, work, rounds, rows):
    """--play of a 90 s song into SDL's disk driver with its pacing off
    (SDL_DISKAUDIODELAY=0), against --render of it to a WAV file: the
    device waits for the render, so the two should take as long. Then a
    stop: SIGINT to a run paced as a sound card plays, and the time until
    it has closed the device and ended, against the 0.1 s it is allowed."""
    version = subprocess.run([tool, "--version"], stdout=subprocess.PIPE, check=True).stdout
    if b"\nSDL " not in version:
        print("bench: this build cannot play, the rows of --play are skipped")
        return
    write_piece(tool, work)
    ours_wav = os.path.join(work, "ours.wav")
    played = os.path.join(work, "played.raw")
    sdl = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": played, "SDL_DISKAUDIODELAY": "0"}
    saved = {name: os.environ.get(name) for name in sdl}
    os.environ.update(sdl)
    try:
        def fresh():
            for name in (ours_wav, played):
                if os.path.exists(name):
                    os.remove(name)
        play, render = pair(
            min(rounds, 7),
            lambda: run([tool, "--play", "1", "song.rec"], work),
            lambda: run([tool, "--render", "1", "song.rec", "ours.wav"], work),
            before=fresh)
        rows.append(("--play of a 90 s song to SDL's disk driver / --render", play / render, 1.2,
                     "%.2f s / %.2f s" % (play, render)))
        # SDL and what it loads in turn (the sound servers' libraries) have
        # a bound of their own, above that of the runs that never load it.
        fresh()
        play_kib = peak_memory([tool, "--play", "1", "song.rec"], work, b"")
        rows.append(("peak memory of --play (MiB)", play_kib / KIB, 16.0,
                     "SDL2 loaded, a second of sound buffered ahead"))
        # Paced: the run lasts as the song does, and the stop lands in it.
        del os.environ["SDL_DISKAUDIODELAY"]
        stops = []
        for _ in range(min(rounds, 5)):
            proc = subprocess.Popen([tool, "-q", "--play", "1", "song.rec"], cwd=work,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(0.3 + 0.5 * random.random())
            sent = time.perf_counter()
            proc.send_signal(signal.SIGINT)
            status = proc.wait()
            stops.append(time.perf_counter() - sent)
            if status != -signal.SIGINT:
                sys.exit("bench: --play stopped by SIGINT ended with %d" % status)
        stop = statistics.median(stops)
        rows.append(("--play stopped by SIGINT, until it ends / 0.1 s", stop / 0.1, 1.0,
                     "%.0f ms (the most: %.0f ms)" % (1000 * stop, 1000 * max(stops))))
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        for name in ("ours.wav", "played.raw", "song.rec", "song.rol", "bank.bnk", "VESPOLIN.$$$"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))


def json_row(tool, work, rounds, rows, words, people_words, what):
    """A run with --json against the same run for people, on many.rec."""
    ours, people = pair(
        rounds,
        lambda: run([tool, "--json"] + words + ["many.rec"], work, ours=True),
        lambda: run([tool] + people_words + ["many.rec"], work, ours=True))
    measure_peaks(work)
    rows.append(("--json %s / %s of them" % (what, " ".join(people_words)), ours / people, 1.5,
                 "%.2f ms / %.2f ms" % (ours * 1e3, people * 1e3)))


def collection_pair(tool, work, rounds, word, ext, peak_too, before_word=()):
    """`word` RECORD of a record file of 32 melodies of 30 s each, on the P
    processors this run may use (its affinity mask, up to 32), with the
    words `before_word` in front of it, against the sum of the 32 runs of
    one melody each to one.EXT, one at a time. Returns both times, P, the
    target (within 1.5 of a perfect schedule, 1.5 x ceil(32 / P) / 32) and,
    where `peak_too`, the peak of the whole run; with no `rounds`, the peak
    alone, and no times."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import songs
    print("bench: making 32 melodies of 30 s in %s" % work, flush=True)
    song, bank = songs.piece(30)
    with open(os.path.join(work, "bank.bnk"), "wb") as f:
        f.write(bank)
    with open(os.path.join(work, "all.rec"), "wb") as f:
        f.write(b"ZKR-ROLS1\x1a" + struct.pack("<i", 14 + len(bank)) + bank + struct.pack("<h", 32))
        for i in range(32):
            f.write(entry("m%02d" % (i + 1), song))
    processors = min(len(os.sched_getaffinity(0)), 32)
    names = ["%02d-m%02d.%s" % (i + 1, i + 1, ext) for i in range(32)] + ["one." + ext]

    def fresh():
        for name in names:
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))

    def one_at_a_time():
        total = 0.0
        for i in range(32):
            fresh()
            total += run([tool, word, str(i + 1), "all.rec", "one." + ext], work)
        return total
    whole = [tool, *before_word, word, "all.rec"]
    together, alone = (pair(rounds, lambda: run(whole, work), one_at_a_time, before=fresh)
                       if rounds > 0 else (0.0, 0.0))
    fresh()
    peak = peak_memory(whole, work, b"") if peak_too else 0
    fresh()
    os.remove(os.path.join(work, "all.rec"))
    os.remove(os.path.join(work, "bank.bnk"))
    return together, alone, processors, 1.5 * -(-32 // processors) / 32, peak


def render_all_row(tool, work, rounds, rows):
    """6. Render a record file of 32 melodies of 30 s each with --render
    RECORD, against the 32 renders of one melody each (collection_pair). Its
    peak memory, which grows with the threads, is its own row: at most 8 MiB
    a job."""
    together, alone, processors, target, peak = collection_pair(
        tool, work, min(rounds, 3), "--render", "wav", True)
    rows.append(("--render RECORD of 32 x 30 s on %d processors / 32 renders" % processors,
                 together / alone, target,
                 "%.2f s / %.2f s; a perfect schedule: %.3f" % (together, alone, target / 1.5)))
    rows.append(("peak memory of --render RECORD a job (MiB)", peak / KIB / processors, 8.0,
                 "%.1f MiB with %d threads" % (peak / KIB, processors)))


def encode_rows(tool, work, rounds, rows):
    """7. Render the 90 s song into each encoded format against the same
    render into WAV: FLAC within 1.3 of it, Opus, Ogg Vorbis and MP3 within
    2.5; the peak memory of each, at most 16 MiB. Then --render RECORD
    --format flac of 32 melodies of 30 s on the P processors this run may
    use against the 32 FLAC renders of one melody each, one at a time:
    within 1.5 x ceil(32 / P) / 32."""
    version = subprocess.run([tool, "--version"], stdout=subprocess.PIPE).stdout
    if b"AdPlug" not in version or b"This build cannot write" in version:
        print("bench: this build does not encode, the encoding rows are skipped")
        return
    write_piece(tool, work)

    def render_to(ext):
        out = os.path.join(work, "out." + ext)

        def fresh():
            if os.path.exists(out):
                os.remove(out)
        return (lambda: run([tool, "--render", "1", "song.rec", "out." + ext], work, ours=True)), fresh

    render_wav, fresh_wav = render_to("wav")
    for ext, target in (("flac", 1.3), ("opus", 2.5), ("ogg", 2.5), ("mp3", 2.5)):
        render_it, fresh_it = render_to(ext)
        ours, wav = pair(min(rounds, 5), render_it, render_wav,
                         before=lambda: (fresh_it(), fresh_wav()))
        fresh_it()
        peak = peak_memory([tool, "-q", "--render", "1", "song.rec", "out." + ext], work, b"")
        size = os.path.getsize(os.path.join(work, "out." + ext))
        fresh_it()
        rows.append(("--render of the 90 s song to %s / to WAV" % ext.upper(), ours / wav, target,
                     "%.2f s / %.2f s; %.0f kbit/s over 90 s; peak %.1f MiB"
                     % (ours, wav, size * 8 / 90.0 / 1000, peak / KIB)))
        rows.append(("peak memory of --render to %s (MiB)" % ext.upper(), peak / KIB, 16.0,
                     "largest resident size"))
    fresh_wav()
    for name in ("song.rec", "song.rol", "bank.bnk", "VESPOLIN.$$$"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))

    together, alone, processors, target, peak = collection_pair(
        tool, work, min(rounds, 3), "--render", "flac", True, ["--format", "flac"])
    rows.append(("--render RECORD --format flac, 32 x 30 s on %d processors / 32" % processors,
                 together / alone, target,
                 "%.2f s / %.2f s; a perfect schedule: %.3f" % (together, alone, target / 1.5)))
    rows.append(("peak memory of --render RECORD --format flac a job (MiB)",
                 peak / KIB / processors, 8.0,
                 "%.1f MiB with %d threads" % (peak / KIB, processors)))
    # One job: the whole collection's own memory, its album's meter and the
    # files it holds open for the album's gain among it, in the format
    # whose encoder takes the most.
    for ext in ("flac", "opus"):
        _, _, _, _, peak = collection_pair(tool, work, 0, "--render", ext, True,
                                           ["-j", "1", "--format", ext])
        rows.append(("peak memory of --render RECORD --format %s -j 1 (MiB)" % ext,
                     peak / KIB, 16.0, "largest resident size"))


def record_rows(tool, work, rounds, rows):
    """1 to 4: the operations on record files, against standard tools."""
    print("bench: making the workloads in %s" % work, flush=True)
    song = rol(10 * KIB, 1)
    with open(os.path.join(work, "song.rol"), "wb") as f:
        f.write(song)

    # 1. Add a 10 KiB song to a record file of one melody of 1 GiB, and
    #    to an empty file. The melody's data is left sparse: the add
    #    never reads it.
    big_song = rol(64 * KIB + 188, 2)
    with open(os.path.join(work, "big.rec"), "wb") as f:
        f.write(b"ZKR-ROLS1\x1a" + struct.pack("<i", 14) + struct.pack("<h", 1))
        f.write(struct.pack("<i", GIB) + b"melody".ljust(20, b"\0"))
        f.truncate(16 + 24 + GIB)
    write_record(os.path.join(work, "empty.rec"), b"", 0, song)
    write_archive(os.path.join(work, "big.a"), GIB // (64 * KIB), big_song[:64 * KIB])
    with open(os.path.join(work, "member"), "wb") as f:
        f.write(song)
    os.sync()
    add_big, add_empty = pair(
        rounds,
        lambda: run([tool, "-a", "song.rol", "big.rec"], work, b"tune\n", ours=True),
        lambda: run([tool, "-a", "song.rol", "empty.rec"], work, b"tune\n", ours=True))
    # ar rewrites the whole archive: a few rounds tell enough.
    ar_big, _ = pair(3, lambda: run(["ar", "q", "big.a", "member"], work), lambda: 0.0)
    measure_peaks(work)
    rows.append(("add 10 KiB to 1 GiB of one melody / to an empty file", add_big / add_empty, 1.5,
                 "%.2f ms / %.2f ms; ar q onto 1 GiB: %.2f ms"
                 % (add_big * 1e3, add_empty * 1e3, ar_big * 1e3)))
    for name in ("big.rec", "big.a"):
        os.remove(os.path.join(work, name))

    # 2. List 32767 melodies; ar t on 32767 members.
    small_song = rol(1 * KIB + 188, 3)
    write_record(os.path.join(work, "many.rec"), b"", 32767, small_song)
    write_archive(os.path.join(work, "many.a"), 32767, small_song[:1 * KIB])
    list_ours, list_ar = pair(
        rounds,
        lambda: run([tool, "-l", "many.rec"], work, ours=True),
        lambda: run(["ar", "t", "many.a"], work))
    measure_peaks(work)
    rows.append(("list 32767 melodies / ar t of 32767 members", list_ours / list_ar, 0.25,
                 "%.2f ms / %.2f ms" % (list_ours * 1e3, list_ar * 1e3)))
    # The same listing as a JSON document; then --check of a record file
    #    of 32767 real songs with their bank, which finds no problem, as a
    #    JSON document against the report for people.
    json_row(tool, work, rounds, rows, ["--list"], ["-l"], "--list of 32767 melodies")
    os.remove(os.path.join(work, "many.rec"))
    write_record(os.path.join(work, "many.rec"), make_examples.example_bank(), 32767,
                 make_examples.intro())
    json_row(tool, work, rounds, rows, ["--check"], ["--check"], "--check of 32767 songs")

    # 3. Add to 1 GiB of 32 KiB melodies, as many as the count can take
    #    with one more, against listing the same file: an add walks every
    #    counted entry, as the listing does, to find where the last ends.
    os.remove(os.path.join(work, "many.rec"))
    os.remove(os.path.join(work, "many.a"))
    wide_song = padded_song(32 * KIB + 188)
    wide = os.path.join(work, "wide.rec")
    write_record(wide, b"", 32766, wide_song)
    wide_size = os.path.getsize(wide)
    count_at = 14

    def restore_wide():
        # Back to 32766 melodies: the next add writes over the last one's.
        with open(wide, "r+b") as f:
            f.seek(count_at)
            f.write(struct.pack("<h", 32766))
            f.truncate(wide_size)

    os.sync()
    add_wide, list_wide = pair(
        rounds,
        lambda: run([tool, "-a", "song.rol", "wide.rec"], work, b"tune\n", ours=True),
        lambda: run([tool, "-l", "wide.rec"], work, ours=True),
        before=restore_wide)
    measure_peaks(work)
    rows.append(("add to 32766 x 32 KiB (1 GiB) / -l of it", add_wide / list_wide, 1.2,
                 "%.2f ms / %.2f ms" % (add_wide * 1e3, list_wide * 1e3)))

    # 4. Take the last of those melodies out into a new file (written
    #    whole, made durable, then named), against listing them.
    restore_wide()
    last = os.path.join(work, "last.rol")

    def drop_last():
        if os.path.exists(last):
            os.remove(last)

    extract_wide, list_wide = pair(
        rounds,
        lambda: run([tool, "--extract", "32766", "wide.rec", "last.rol"], work, ours=True),
        lambda: run([tool, "-l", "wide.rec"], work, ours=True),
        before=drop_last)
    measure_peaks(work)
    drop_last()
    rows.append(("--extract the last of 32766 x 32 KiB / -l of it", extract_wide / list_wide, 1.5,
                 "%.2f ms / %.2f ms" % (extract_wide * 1e3, list_wide * 1e3)))
    os.remove(wide)

    # 5. Check a record file of one melody of 1 GiB whose tracks run its
    #    whole length, against reading it with cat, both from a warm cache.
    write_long_melody(os.path.join(work, "long.rec"), GIB)
    run(["cat", "long.rec"], work)
    check_long, cat_long = pair(
        rounds,
        lambda: run([tool, "--check", "long.rec"], work, ours=True),
        lambda: run(["cat", "long.rec"], work))
    measure_peaks(work)
    rows.append(("--check 1 GiB of one melody / cat of it", check_long / cat_long, 1.5,
                 "%.1f ms / %.1f ms" % (check_long * 1e3, cat_long * 1e3)))
    os.remove(os.path.join(work, "long.rec"))

    # 6. Splice a 28 KiB bank into a 256 MiB record file; the peer moves
    #    the same bytes through a copy and back, each made durable. The
    #    bank is one the player reads: the example bank, and bytes behind it.
    with open(os.path.join(work, "bank.bnk"), "wb") as f:
        example = make_examples.example_bank()
        f.write(example + rol(28 * KIB - len(example), 4))
    mid_song = rol(64 * KIB + 188, 5)
    write_record(os.path.join(work, "m.rec"), rol(20 * KIB, 6),
                 256 * MIB // len(entry("m", mid_song)), mid_song)
    os.sync()
    peer = "cp m.rec t && sync t && cp t m.rec && sync m.rec"
    splice, copy = pair(
        rounds,
        lambda: run([tool, "-b", "bank.bnk", "m.rec"], work, ours=True),
        lambda: run(["sh", "-c", peer], work),
        before=os.sync)
    measure_peaks(work)
    rows.append(("splice 28 KiB into 256 MiB / cp, sync, cp back, sync", splice / copy, 1.2,
                 "%.1f ms / %.1f ms" % (splice * 1e3, copy * 1e3)))
    os.remove(os.path.join(work, "m.rec"))

    # 7. Remove, rename and move a melody of a 1 GiB record file of 64 KiB
    #    melodies: each writes the whole new file beside the old one and
    #    makes it durable, as cp and sync do with a copy.
    write_record(os.path.join(work, "m.rec"), rol(20 * KIB, 6),
                 GIB // len(entry("m", mid_song)), mid_song)
    os.sync()
    for word, words in (("--remove", ["--remove", "1"]), ("--rename", ["--rename", "2", "renamed"]),
                        ("--move", ["--move", "1", "2"])):
        change, copy = pair(
            min(rounds, 5),
            lambda: run([tool] + words + ["m.rec"], work, ours=True),
            lambda: run(["sh", "-c", "cp m.rec t && sync t"], work),
            before=os.sync)
        measure_peaks(work)
        rows.append(("%s in 1 GiB / cp and sync of it" % word, change / copy, 1.2,
                     "%.1f ms / %.1f ms" % (change * 1e3, copy * 1e3)))

    # 7b. Splice the bank into the same 1 GiB record file with standard error
    #     on a terminal, where the progress of its two copies is shown, and
    #     piped, where nothing is. The first run of each pair is the slower
    #     here, whichever it is: half the rounds run in each order.
    splice = [tool, "-b", "bank.bnk", "m.rec"]
    on_terminal = lambda: run_on_terminal(splice, work)  # noqa: E731
    piped_run = lambda: run(splice, work)  # noqa: E731
    shown_first, piped_second = pair(min(rounds, 4), on_terminal, piped_run, before=os.sync)
    piped_first, shown_second = pair(min(rounds, 4), piped_run, on_terminal, before=os.sync)
    shown = (shown_first + shown_second) / 2
    piped = (piped_first + piped_second) / 2
    rows.append(("splice into 1 GiB, progress on a terminal / piped", shown / piped, 1.05,
                 "%.1f ms / %.1f ms; progress shown in %d of %d runs"
                 % (shown * 1e3, piped * 1e3, sum(terminal_runs), len(terminal_runs))))
    os.remove(os.path.join(work, "m.rec"))
    bank_rows(tool, work, rounds, rows)
    report_rows(tool, work, rounds, rows)


def disordered_bank():
    """The example bank with its names in the reverse of the player's
    order: a fill puts them back in order, and takes nothing."""
    bank = bytearray(make_examples.example_bank())
    count = struct.unpack_from("<H", bank, 10)[0]
    entries = [bytes(bank[28 + 12 * i:40 + 12 * i]) for i in range(count)]
    bank[28:28 + 12 * count] = b"".join(reversed(entries))
    return bytes(bank)


def write_big_bank(path, count):
    """A bank of `count` entries in the player's order, each with a record."""
    with open(path, "wb") as f:
        f.write(struct.pack("<BB", 1, 0) + b"ADLIB-" + struct.pack("<HHii", count, count, 28, 28 + 12 * count)
                + b"\0" * 8)
        f.write(b"".join(struct.pack("<HB", i, 1) + ("i%05d" % i).encode().ljust(9, b"\0")
                         for i in range(count)))
        f.write(bytes(30 * count))


def bank_rows(tool, work, rounds, rows):
    """8 and 9: the bank of a record file."""
    # 8. Fill the bank of a 1 GiB record file of 64 KiB songs with real
    #    tracks, whose bank names are out of order: the whole file is
    #    written anew beside the old one and made durable, as cp and sync
    #    do with a copy. Before each round the old bank goes back in place.
    old_bank = disordered_bank()
    song = padded_song(64 * KIB + 188)
    path = os.path.join(work, "m.rec")
    write_record(path, old_bank, GIB // len(entry("m", song)), song)

    def disorder():
        with open(path, "r+b") as f:
            f.seek(14)
            f.write(old_bank)
        os.sync()

    fill, copy = pair(
        min(rounds, 5),
        lambda: run([tool, "--fill-bank", "m.rec"], work, ours=True),
        lambda: run(["sh", "-c", "cp m.rec t && sync t"], work),
        before=disorder)
    measure_peaks(work)
    rows.append(("--fill-bank in 1 GiB / cp and sync of it", fill / copy, 1.2,
                 "%.1f ms / %.1f ms" % (fill * 1e3, copy * 1e3)))
    for name in ("m.rec", "t"):
        os.remove(os.path.join(work, name))

    # 9. List the instruments of a bank of 65535 entries, against cat of it.
    write_big_bank(os.path.join(work, "big.bnk"), 65535)
    listed, cat = pair(
        100,
        lambda: run([tool, "--instruments", "big.bnk"], work, ours=True),
        lambda: run(["cat", "big.bnk"], work))
    measure_peaks(work)
    rows.append(("--instruments of 65535 entries / cat of the bank", listed / cat, 2.0,
                 "%.2f ms / %.2f ms" % (listed * 1e3, cat * 1e3)))


def write_one_name_bank(path, count, distinct):
    """A bank of `count` entries whose records differ: each entry holds a
    name of its own in the player's order, or all hold one name."""
    with open(path, "wb") as f:
        f.write(struct.pack("<BB", 1, 0) + b"ADLIB-" + struct.pack("<HHii", count, count, 28, 28 + 12 * count)
                + b"\0" * 8)
        f.write(b"".join(struct.pack("<HB", i, 1) + (("i%05d" % i) if distinct else "same").encode().ljust(9, b"\0")
                         for i in range(count)))
        f.write(b"".join(struct.pack("<H", i) + bytes(28) for i in range(count)))


def write_twice_bank(path):
    """A bank of 65535 entries whose names are each held twice, with
    records that differ."""
    count = 65535
    with open(path, "wb") as f:
        f.write(struct.pack("<BB", 1, 0) + b"ADLIB-" + struct.pack("<HHii", count, count, 28, 28 + 12 * count)
                + b"\0" * 8)
        f.write(b"".join(struct.pack("<HB", i, 1) + ("t%05d" % (i // 2)).encode().ljust(9, b"\0")
                         for i in range(count)))
        f.write(b"".join(struct.pack("<H", i) + bytes(28) for i in range(count)))


def twenty_song(names):
    """A percussive song whose 11 voices name the 20 instruments `names`
    by timbre events, two a voice."""
    voices = {}
    for v in range(10):
        voices[v] = make_examples.Voice([(48, 8)], [(0, names[2 * v]), (4, names[2 * v + 1])])
    return make_examples.rol_song(0, 4, 4, 120.0, [], voices)


def report_rows(tool, work, rounds, rows):
    """10 and 11: the grading and grouping of a check, as it is made."""
    # 10. A bank of 65535 entries all holding one name, against one whose
    #     names are all its own: the one name is a single grouped finding.
    song = make_examples.intro()
    for name, distinct in (("one.rec", False), ("own.rec", True)):
        write_one_name_bank(os.path.join(work, "b.bnk"), 65535, distinct)
        with open(os.path.join(work, "b.bnk"), "rb") as f:
            write_record(os.path.join(work, name), f.read(), 1, song)
    one, own = pair(
        rounds * 2,
        lambda: run([tool, "--check", "one.rec"], work, ours=True, statuses=(0, 1)),
        lambda: run([tool, "--check", "own.rec"], work, ours=True, statuses=(0, 1)))
    # The peak of the JSON document too, and of a bank whose 65535 entries
    # hold 32767 names twice: every name a finding.
    run([tool, "--json", "--check", "one.rec"], work, ours=True, statuses=(1,))
    write_twice_bank(os.path.join(work, "b.bnk"))
    with open(os.path.join(work, "b.bnk"), "rb") as f:
        write_record(os.path.join(work, "twice.rec"), f.read(), 1, song)
    for words in (["--check"], ["--json", "--check"]):
        run([tool] + words + ["twice.rec"], work, ours=True, statuses=(1,))
    measure_peaks(work)
    rows.append(("--check, 65535 entries of one name / each its own", one / own, 1.2,
                 "%.2f ms / %.2f ms" % (one * 1e3, own * 1e3)))

    # 11. 32767 melodies each naming 20 instruments the bank lacks, against
    #     the same melodies with a bank that holds all 20: every melody
    #     gives a grouped line of 20 findings.
    names = ["inst%02d" % i for i in range(20)]
    song = twenty_song(names)
    instruments = {n: (0, 0, make_examples.operator(), make_examples.operator()) for n in names}
    lacking_bank = make_examples.bank({"piano9": instruments[names[0]]})
    write_record(os.path.join(work, "lacking.rec"), lacking_bank, 32767, song)
    write_record(os.path.join(work, "served.rec"), make_examples.bank(instruments), 32767, song)
    lacking, served = pair(
        rounds,
        lambda: run([tool, "--check", "lacking.rec"], work, ours=True, statuses=(0, 1)),
        lambda: run([tool, "--check", "served.rec"], work, ours=True, statuses=(0, 1)))
    measure_peaks(work)
    rows.append(("--check, 32767 melodies lacking 20 / a bank holding them", lacking / served, 1.5,
                 "%.1f ms / %.1f ms" % (lacking * 1e3, served * 1e3)))
    for name in ("b.bnk", "one.rec", "own.rec", "twice.rec", "lacking.rec", "served.rec"):
        os.remove(os.path.join(work, name))


if __name__ == "__main__":
    sys.exit(main())
