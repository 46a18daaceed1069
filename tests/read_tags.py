#!/usr/bin/env python3
"""Prints the tags of an audio file as mutagen reads them, as one JSON
object: the kind of file, its tags in their order as [name, text] pairs
(an ID3v2 frame as its ID, a TXXX frame as TXXX:DESCRIPTION, each text of
a frame a pair of its own), the ID3v2 version of an MP3 file as "2.3", and
the output gain of an Ogg Opus file's header.
Usage: read_tags.py FILE"""
import json
import struct
import sys

import mutagen
import mutagen.id3
import mutagen.ogg


def main():
    path = sys.argv[1]
    audio = mutagen.File(path)
    if audio is None:
        sys.exit(f"{path}: mutagen does not take it for audio")
    report = {"kind": type(audio).__name__, "tags": []}
    if isinstance(audio.tags, mutagen.id3.ID3):
        report["id3"] = ".".join(str(n) for n in audio.tags.version[:2])
        for frame in audio.tags.values():
            name = frame.FrameID
            if name == "TXXX":
                name += ":" + frame.desc
            report["tags"] += [[name, str(text)] for text in frame.text]
    elif audio.tags is not None:
        report["tags"] = [[name, text] for name, text in audio.tags]
    if report["kind"] == "OggOpus":
        with open(path, "rb") as f:
            head = mutagen.ogg.OggPage(f).packets[0]
        report["output_gain"] = struct.unpack("<h", head[16:18])[0]
    print(json.dumps(report))


main()
