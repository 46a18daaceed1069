#!/usr/bin/env python3
"""Builds a ROL song that plays and a BNK bank for it, field by field, as the
render reads them: the bench renders them, and the check compares their
render on two systems.

Usage: songs.py FOLDER [SECONDS]   writes FOLDER/song.rol and FOLDER/bank.bnk
"""
import os
import struct
import sys

TICKS_PER_SECOND = 8  # 4 ticks a beat at 120 beats a minute


def rol(voices, ticks_per_beat=4, tempo=120.0, mode=1):
    """The song: the 197-byte header, the basic tempo, no tempo events, and
    for each of the 11 voices (a file holds all 11, whatever its mode; the
    player plays 9 in melodic mode) its notes, instruments, volumes and
    pitches, each list behind its 15-byte track name. A voice is a dict of
    notes [(number, ticks)], instruments [(tick, name)], volumes and pitches
    [(tick, value)]."""
    out = struct.pack("<HH", 0, 4) + b"\\roll\\default".ljust(40, b"\0")
    out += struct.pack("<HHHH", ticks_per_beat, 4, 48, 56) + b"\0" + bytes([mode])
    out += b"\0" * (90 + 38) + b"Tempo".ljust(15, b"\0")
    out += struct.pack("<fH", tempo, 0)
    for i in range(11):
        v = voices[i] if i < len(voices) else {}
        notes = v.get("notes", [])
        out += ("Voix %d" % i).encode().ljust(15, b"\0")
        out += struct.pack("<H", sum(d for _, d in notes))
        out += b"".join(struct.pack("<HH", n, d) for n, d in notes)
        out += ("Timbre %d" % i).encode().ljust(15, b"\0")
        events = v.get("instruments", [])
        out += struct.pack("<H", len(events))
        out += b"".join(struct.pack("<H", t) + name.encode().ljust(9, b"\0") + b"\0" * 3
                        for t, name in events)
        for title, key in (("Volume", "volumes"), ("Pitch", "pitches")):
            events = v.get(key, [])
            out += ("%s %d" % (title, i)).encode().ljust(15, b"\0")
            out += struct.pack("<H", len(events))
            out += b"".join(struct.pack("<Hf", t, x) for t, x in events)
    return out


def bank(timbres):
    """The bank of (name, modulator, carrier), names sorted as the player
    searches them; an operator is its 13 fields, one byte each."""
    timbres = sorted(timbres, key=lambda t: t[0].lower())
    out = struct.pack("<BB", 1, 0) + b"ADLIB-"
    out += struct.pack("<HHII", len(timbres), len(timbres), 28, 28 + 12 * len(timbres))
    out += b"\0" * 8
    for i, (name, _, _) in enumerate(timbres):
        out += struct.pack("<HB", i, 1) + name.encode().ljust(9, b"\0")
    for _, modulator, carrier in timbres:
        out += b"\0\0" + bytes(modulator) + bytes(carrier) + b"\0\0"
    return out


def operator(multiple=1, feedback=0, attack=15, sustain_level=2, sustaining=1, decay=3,
             release=5, output_level=0, fm=1):
    # ksl, multiple, feedback, attack, sustain level, sustaining, decay,
    # release, output level, am, vibrato, ksr, fm
    return [0, multiple, feedback, attack, sustain_level, sustaining, decay, release,
            output_level, 0, 0, 0, fm]


def piece(seconds):
    """About `seconds` of music on all nine voices: each voice its own
    instrument, a pattern of notes and rests, a swell and a bend."""
    ticks = seconds * TICKS_PER_SECOND
    voices, timbres = [], []
    for i in range(9):
        name = "timbre%d" % i
        timbres.append((name, operator(multiple=1 + i % 4, feedback=i % 7, output_level=20 + i,
                                       fm=i % 2),
                        operator(multiple=1 + (i * 3) % 5, sustaining=i % 2, decay=2 + i % 5)))
        notes, played = [], 0
        scale = [0, 2, 4, 5, 7, 9, 11, 12]
        while played < ticks:
            step = len(notes)
            length = min(ticks - played, 1 + (step * (i + 3)) % 4)
            number = 0 if (step + i) % 7 == 6 else 36 + 12 * (i % 3) + scale[(step * (i + 1)) % 8]
            notes.append((number, length))
            played += length
        voices.append({"notes": notes, "instruments": [(0, name)],
                       "volumes": [(t, 0.5 + 0.5 * ((t // 64 + i) % 2)) for t in range(0, ticks, 64)],
                       "pitches": [(t, 1.0 + 0.05 * ((t // 32) % 3)) for t in range(16, ticks, 32)]})
    return rol(voices), bank(timbres)


def main():
    folder = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 90
    song, timbres = piece(seconds)
    for name, data in (("song.rol", song), ("bank.bnk", timbres)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
