#!/usr/bin/env python3
"""Writes seed inputs for render_fuzzer into FOLDER: songs that play, made by
bench/songs.py, each as a 2-byte song size, the song and its bank; one with
tempo events, some out of turn, for the model of the player to foretell."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import songs  # noqa: E402


def main():
    folder = sys.argv[1]
    song, bank = songs.piece(1)
    short = songs.rol([{"notes": [(60, 3), (0, 2), (62, 3)], "instruments": [(0, "timbre0")]}])
    # The tempo events go behind the basic tempo, in place of its count of 0.
    events = [(0, 1.5), (3, 0.5), (3, 2.0), (6, 4.0)]
    timed = (short[:201] + struct.pack("<H", len(events)) +
             b"".join(struct.pack("<Hf", t, m) for t, m in events) + short[203:])
    seeds = {
        "tempo-events": (timed, bank),
        "one-second": (song, bank),
        "no-bank": (song, b""),
        "percussive": (songs.rol([{"notes": [(60, 3), (0, 2), (62, 3)],
                                   "instruments": [(0, "timbre0")]}] * 11, mode=0), bank),
    }
    for name, (rol, bnk) in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(struct.pack("<H", len(rol)) + rol + bnk)


if __name__ == "__main__":
    main()
