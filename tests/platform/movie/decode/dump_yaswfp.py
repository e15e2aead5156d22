#!/usr/bin/python3
"""Prints an SWF file's header, top-level tag codes and sprite frame counts as read by
python3-yaswfp, in the line format the decoder's cross-check compares against."""
import sys

from yaswfp import swfparser

CODES = {name: code for code, name in swfparser.TAG_NAMES.items()}


def code_of(tag):
    name = getattr(tag, "name", "")
    if name.startswith("UnspecifiedObject(tag="):
        return int(name[len("UnspecifiedObject(tag="):-1])
    return CODES[name]


def main(path):
    with open(path, "rb") as f:
        if f.read(1) not in (b"F", b"C"):
            print("unsupported compression")
            return
        f.seek(0)
        parser = swfparser.SWFParser(f)
    h = parser.header
    r = h.FrameSize  # (Xmin, Xmax, Ymin, Ymax); the reference reads them unsigned
    print("signature", h.Signature)
    print("version", h.Version)
    print("filelength", h.FileLength)
    print("framesize", *r)
    print("framerate", h.FrameRate)
    print("framecount", h.FrameCount)
    codes = [code_of(t) for t in parser.tags]
    print("tags", *codes)
    print("showframes", codes.count(1))
    attributes = [t for t in parser.tags if getattr(t, "name", "") == "FileAttributes"]
    as3 = bool(attributes and getattr(attributes[0], "ActionScript3", 0))
    print("avm2", int(as3 or 82 in codes or 72 in codes))
    sprites = {}
    for t in parser.tags:
        if getattr(t, "name", "") == "DefineSprite" and hasattr(t, "CharacterID"):
            sprites.setdefault(t.CharacterID, t.FrameCount)
    for cid in sorted(sprites):
        print("sprite", cid, sprites[cid])


if __name__ == "__main__":
    main(sys.argv[1])
