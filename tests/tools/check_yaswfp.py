#!/usr/bin/python3
"""Parses an SWF file with python3-yaswfp and lists every tag (also inside sprites) whose
parsed structure did not use up exactly the tag's length. Prints "ok" when there is none."""
import sys

from yaswfp import swfparser


def bad_tags(tags, where=""):
    for t in tags:
        if type(t).__name__ == "FailingObject":
            yield where + t.name
        if getattr(t, "name", "") == "DefineSprite" and hasattr(t, "ControlTags"):
            yield from bad_tags(t.ControlTags, where + "DefineSprite/")


def main(path):
    with open(path, "rb") as f:
        parser = swfparser.SWFParser(f)
    bad = list(bad_tags(parser.tags))
    print("ok" if not bad else " ".join(bad))


if __name__ == "__main__":
    main(sys.argv[1])
