#!/usr/bin/env python3
"""Writes src/simple-case-folding.inc: Unicode's simple case folding of the Basic Multilingual
Plane as ranges {first, last, stride, delta}: every `stride`-th character from `first` to `last`
folds to itself plus `delta`. Characters in no range fold to themselves.

usage: make-simple-case-folding.py > src/simple-case-folding.inc

Simple folding is the one-character mapping (status C and S): the full folding where it is one
character, otherwise the one-character lower case ("ẞ" folds to "ß", "İ" to itself).
"""
import sys
import unicodedata


def simple_fold(code):
    character = chr(code)
    for mapped in (character.casefold(), character.lower()):
        if len(mapped) == 1:
            return ord(mapped)
    return code


def ranges(mappings):
    at = 0
    while at < len(mappings):
        first, delta = mappings[at]
        length, stride = 1, 1
        for candidate in (1, 2):
            n = 1
            while (at + n < len(mappings) and mappings[at + n][0] == first + n * candidate
                   and mappings[at + n][1] == delta):
                n += 1
            if n > length:
                length, stride = n, candidate
        yield first, first + (length - 1) * stride, stride, delta
        at += length


def main():
    mappings = [(code, simple_fold(code) - code) for code in range(0x10000)
                if not 0xD800 <= code <= 0xDFFF and simple_fold(code) != code]
    out = sys.stdout
    out.write("// Made by tools/make-simple-case-folding.py from Unicode %s; do not edit.\n"
              % unicodedata.unidata_version)
    for first, last, stride, delta in ranges(mappings):
        out.write("{0x%04X, 0x%04X, %d, %d},\n" % (first, last, stride, delta))


if __name__ == "__main__":
    main()
