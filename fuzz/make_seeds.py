#!/usr/bin/env python3
"""Writes a small seed corpus for one fuzz target into the folder given:
record files for `record`, melody entry data (head bytes and tracks) for
`rol`, `midi` and `picture`, banks for `bank` and `bank_write`, names of
any bytes for `json`. The songs and the bank are the example files'.

Usage: make_seeds.py record|rol|midi|picture|bank|bank_write|json FOLDER
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import make_examples  # noqa: E402


def entry(name, data):
    return struct.pack("<i", len(data)) + name.encode().ljust(20, b"\0")[:20] + data


def record(bank, entries):
    return (b"ZKR-ROLS1\x1a" + struct.pack("<i", 14 + len(bank)) + bank +
            struct.pack("<h", len(entries)) + b"".join(entries))


def entry_data(song):
    return song[44:52] + song[53:54] + song[197:]


def record_seeds():
    return {
        "empty": record(b"", []),
        "one": record(b"", [entry("one", bytes(range(9, 40)))]),
        "banked": record(b"BANK" * 8, [entry("a", b"\1" * 9), entry("exactly-twenty-bytes", b"\2" * 30)]),
        "twenty": record(b"", [entry("m%d" % i, bytes([i]) * (9 + i)) for i in range(20)]),
        "full": b"ZKR-ROLS1\x1a" + struct.pack("<ih", 14, 32767),
        "songs": record(make_examples.example_bank(),
                        [entry("intro", entry_data(make_examples.intro())),
                         entry("waltz", entry_data(make_examples.waltz()))]),
    }


def rol_seeds():
    empty = make_examples.rol_song(0, 4, 4, 120.0, [], {})
    return {
        "intro": entry_data(make_examples.intro()),
        "waltz": entry_data(make_examples.waltz()),
        "empty": entry_data(empty),
        "cut": entry_data(make_examples.intro())[:300],
    }


def bank_seeds():
    instruments = make_examples.INSTRUMENTS
    return {
        "example": make_examples.example_bank(),
        "two": make_examples.bank({n: instruments[n] for n in ("piano1", "flute")}),
        "none": make_examples.bank({}),
    }


def json_seeds():
    return {
        "ascii": b"alpha".ljust(20, b"\0") + b"exactly-twenty-bytes",
        "utf8": "caf\u00e9 \U0001f3b5".encode(),
        "mixed": b"a\x01\xe9\x1b[2J\n\x7f\xc2\x85\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82",
    }


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    seeds = {"record": record_seeds, "rol": rol_seeds, "midi": rol_seeds, "picture": rol_seeds,
             "bank": bank_seeds, "bank_write": bank_seeds, "json": json_seeds}[kind]()
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
