#!/usr/bin/env python3
"""Writes the example files of this folder: two ROL songs and a BNK bank.

The files are made here, field by field, from the layouts in zavorin(5):
songs with real tracks (all 11 voices, several of them with notes,
instruments, tempo, volume and pitch events) and a bank that holds every
instrument they use, its names in the order the player searches them, so
that `zavorin --check` finds a record file made of them sound and a player
can play it.
"""
import os
import struct
import sys


def name_field(text, size):
    return text.encode().ljust(size, b"\0")[:size]


def changes(events):
    """A count, then (tick, value) events of 6 bytes."""
    return struct.pack("<h", len(events)) + b"".join(struct.pack("<hf", t, v) for t, v in events)


class Voice:
    """One voice's four tracks: notes as (note, duration), timbre events as
    (tick, instrument), volume and pitch events as (tick, value)."""

    def __init__(self, notes=(), timbres=(), volumes=(), pitches=()):
        self.notes, self.timbres = list(notes), list(timbres)
        self.volumes, self.pitches = list(volumes), list(pitches)

    def length(self):
        return sum(d for _, d in self.notes)

    def tracks(self, number):
        out = name_field("Voix %d" % number, 15) + struct.pack("<h", self.length())
        out += b"".join(struct.pack("<hh", n, d) for n, d in self.notes)
        out += name_field("Timbre %d" % number, 15) + struct.pack("<h", len(self.timbres))
        out += b"".join(struct.pack("<h", t) + name_field(n, 9) + b"\0\0\0" for t, n in self.timbres)
        out += name_field("Volume %d" % number, 15) + changes(self.volumes)
        out += name_field("Pitch %d" % number, 15) + changes(self.pitches)
        return out


def rol_song(mode, ticks_per_beat, beats_per_measure, tempo, tempo_events, voices):
    """A ROL song as the editor writes it: the 197-byte header with its
    counts, then the tempo track and the four tracks of each of 11 voices
    (`voices` maps a voice number to its Voice; the others are empty)."""
    voices = [voices.get(v, Voice()) for v in range(11)]
    counts = [v.length() for v in voices] + [len(v.timbres) for v in voices]
    counts += [len(v.volumes) for v in voices] + [len(v.pitches) for v in voices]
    counts += [len(tempo_events)]
    head = struct.pack("<HH", 0, 4)                               # version 0.4
    head += name_field("\\roll\\default", 40)                     # signature
    head += struct.pack("<HHHH", ticks_per_beat, beats_per_measure, 48, 56)
    head += b"\0" + bytes([mode])                                 # spare, mode
    head += struct.pack("<45h", *counts)                          # counts
    head += b"\0" * 38 + name_field("Tempo", 15)                  # filler, tempo track
    assert len(head) == 197
    body = struct.pack("<f", tempo) + changes(tempo_events)
    return head + body + b"".join(v.tracks(n) for n, v in enumerate(voices))


def operator(ksl=0, multiple=1, feedback=0, attack=15, sustain=3, sustaining=1, decay=2,
             release=5, level=0, am=0, vibrato=0, ksr=0, fm=1):
    """The 13 parameters of one FM operator, in the order of a bank record."""
    return bytes([ksl, multiple, feedback, attack, sustain, sustaining, decay, release, level,
                  am, vibrato, ksr, fm])


# The instruments of the example songs: (percussive, voice, modulator,
# carrier), each a record of 30 bytes with both waveforms 0.
INSTRUMENTS = {
    "piano1": (0, 0, operator(multiple=1, feedback=3, decay=4, sustain=6, level=24, sustaining=0),
               operator(multiple=1, decay=3, sustain=5, release=6, sustaining=0)),
    "strings": (0, 0, operator(multiple=1, attack=6, level=28, feedback=2),
                operator(multiple=1, attack=5, release=4, sustain=2)),
    "flute": (0, 0, operator(multiple=2, attack=7, level=40, vibrato=1),
              operator(multiple=1, attack=8, sustain=1, release=6, vibrato=1)),
    "bass2": (0, 0, operator(multiple=0, feedback=5, level=18, decay=5, sustaining=0),
              operator(multiple=1, decay=4, sustain=6, release=7, sustaining=0)),
    "BDRUM1": (1, 6, operator(multiple=0, feedback=4, level=10, decay=6, sustaining=0),
               operator(multiple=1, decay=6, sustain=8, release=8, sustaining=0)),
    "SNARE1": (1, 7, operator(multiple=1, level=0, decay=7, sustain=9, sustaining=0),
               operator(multiple=1, decay=7, sustain=9, release=9, sustaining=0)),
    "TOM1": (1, 8, operator(multiple=2, level=2, decay=6, sustain=7, sustaining=0),
             operator(multiple=1, decay=6, sustain=7, release=8, sustaining=0)),
    "CYMBAL1": (1, 9, operator(multiple=1, level=2, decay=5, sustain=6, sustaining=0),
                operator(multiple=1, decay=5, sustain=6, release=6, sustaining=0)),
    "HIHAT1": (1, 10, operator(multiple=1, level=1, decay=8, sustain=10, sustaining=0),
               operator(multiple=1, decay=8, sustain=10, release=10, sustaining=0)),
}


def record(instrument):
    percussive, voice, modulator, carrier = instrument
    return bytes([percussive, voice]) + modulator + carrier + b"\0\0"


def bank(instruments, order=None):
    """A BNK bank of `instruments` (name: record fields): the records in the
    order given, the name list sorted as the player searches it (without
    regard to case), each entry pointing at its record."""
    names = list(instruments)
    order = order or names
    listed = sorted(names, key=lambda n: n.lower().encode())
    out = struct.pack("<BB", 1, 0) + b"ADLIB-"
    out += struct.pack("<HH", len(names), len(names))
    out += struct.pack("<ii", 28, 28 + 12 * len(names)) + b"\0" * 8
    for name in listed:
        out += struct.pack("<HB", order.index(name), 1) + name_field(name, 9)
    for name in order:
        out += record(instruments[name])
    return out


def intro():
    """A percussive song, 4 ticks a beat, 4 beats a measure: a melody, chords
    and a bass over the five drums, with a tempo change and volume and pitch
    events."""
    melody = [(72, 4), (74, 4), (76, 8), (79, 4), (77, 4), (76, 8),
              (74, 4), (72, 4), (74, 8), (0, 4), (72, 12)]
    chords = [(60, 16), (65, 16), (67, 16), (60, 16)]
    bass = [(36, 8), (43, 8), (41, 8), (36, 8), (43, 8), (38, 8), (36, 16)]
    beat = [(48, 2), (0, 6)] * 8
    offbeat = [(0, 4), (48, 2), (0, 2)] * 8
    voices = {
        0: Voice(melody, [(0, "piano1")], [(0, 1.0), (32, 0.8)], [(40, 1.1), (44, 1.0)]),
        1: Voice(chords, [(0, "strings")], [(0, 0.6)]),
        2: Voice(bass, [(0, "bass2")], [(0, 0.9)]),
        6: Voice(beat, [(0, "bdrum1")]),
        7: Voice(offbeat, [(0, "snare1")]),
        8: Voice([(0, 56), (45, 4), (47, 4)], [(0, "TOM1")]),
        9: Voice([(0, 60), (50, 4)], [(0, "cymbal1")], [(0, 0.7)]),
        10: Voice([(52, 2), (0, 2)] * 16, [(0, "hihat1")], [(0, 0.5)]),
    }
    return rol_song(0, 4, 4, 120.0, [(0, 1.0), (48, 0.8)], voices)


def waltz():
    """A melodic song, 3 ticks a beat, 3 beats a measure: nine voices are
    played, three of them with notes; voices 9 and 10 stand empty."""
    melody = [(67, 9), (72, 3), (71, 3), (69, 3), (67, 9), (64, 9),
              (65, 6), (67, 3), (69, 9), (67, 18)]
    chords = [(0, 3), (60, 6), (0, 3), (64, 6), (0, 3), (60, 6),
              (0, 3), (65, 6), (0, 3), (65, 6), (0, 3), (64, 6), (0, 18)]
    bass = [(36, 9), (43, 9), (36, 9), (41, 9), (41, 9), (43, 9), (36, 18)]
    voices = {
        0: Voice(melody, [(0, "flute")], [(0, 0.9), (54, 0.7)], [(27, 1.05), (30, 1.0)]),
        1: Voice(chords, [(0, "Piano1")], [(0, 0.5)]),
        2: Voice(bass, [(0, "bass2"), (36, "STRINGS")], [(0, 0.8)]),
    }
    return rol_song(1, 3, 3, 96.0, [(0, 1.0), (63, 0.75)], voices)


def example_bank():
    # The records stand in the order the instruments were made; the name
    # list is sorted whatever that order.
    order = ["piano1", "strings", "flute", "bass2", "BDRUM1", "SNARE1", "TOM1", "CYMBAL1", "HIHAT1"]
    return bank(INSTRUMENTS, order)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {"song.rol": intro(), "tune.rol": waltz(), "bank.bnk": example_bank()}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
