#!/usr/bin/env python3
"""Writes the example files of this folder: two short ROL songs and a BNK bank.

The files are made here, field by field, for trying the tool; they follow the
byte positions the tool reads and carry a little made-up music.
"""
import os
import struct
import sys


def rol_song(ticks_per_beat, beats_per_measure, mode, tempo, notes):
    """A ROL song: the 197-byte header, then tempo and one voice track."""
    head = struct.pack("<HH", 0, 4)                       # version
    head += b"\\roll\\default".ljust(40, b"\0")            # signature
    head += struct.pack("<HHHH", ticks_per_beat, beats_per_measure, 48, 56)
    head += b"\0"                                         # spare byte
    head += bytes([mode])                                 # mode byte
    head += b"\0" * 143                                   # spare and filler
    assert len(head) == 197
    body = struct.pack("<f", tempo)                       # basic tempo
    body += struct.pack("<H", 1) + struct.pack("<Hf", 0, 1.0)   # tempo events
    track = b"Voix 0".ljust(15, b"\0")
    track += struct.pack("<H", sum(d for _, d in notes))
    for pitch, duration in notes:
        track += struct.pack("<HH", pitch, duration)
    return head + body + track


def bank(names):
    """A small instrument bank: a header, a name list and one record each."""
    out = struct.pack("<BB", 1, 0) + b"ADLIB-".ljust(6, b"\0")
    out += struct.pack("<HH", len(names), len(names))
    out += struct.pack("<II", 28, 28 + 12 * len(names))
    out += b"\0" * 8
    for index, name in enumerate(names):
        out += struct.pack("<HB", index, 1) + name.encode().ljust(9, b"\0")
    for index, _ in enumerate(names):
        out += bytes((index * 7 + k) % 64 for k in range(30))
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "song.rol": rol_song(4, 4, 1, 120.0, [(60, 4), (64, 4), (67, 4), (72, 8)]),
        "tune.rol": rol_song(3, 3, 0, 96.0, [(57, 3), (59, 3), (60, 6), (0, 3), (62, 9)]),
        "bank.bnk": bank(["piano1", "flute", "bass2", "snare"]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
