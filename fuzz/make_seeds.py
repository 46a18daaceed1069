#!/usr/bin/env python3
"""Writes a small seed corpus of valid record files into the folder given."""
import os
import struct
import sys


def entry(name, data):
    return struct.pack("<i", len(data)) + name.encode().ljust(20, b"\0")[:20] + data


def record(bank, entries):
    return (b"ZKR-ROLS1\x1a" + struct.pack("<i", 14 + len(bank)) + bank +
            struct.pack("<h", len(entries)) + b"".join(entries))


seeds = {
    "empty": record(b"", []),
    "one": record(b"", [entry("one", bytes(range(9, 40)))]),
    "banked": record(b"BANK" * 8, [entry("a", b"\1" * 9), entry("exactly-twenty-bytes", b"\2" * 30)]),
    "twenty": record(b"", [entry("m%d" % i, bytes([i]) * (9 + i)) for i in range(20)]),
    "full": b"ZKR-ROLS1\x1a" + struct.pack("<ih", 14, 32767),
}
folder = sys.argv[1]
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
