#!/usr/bin/env python3
"""Writes a zip archive that a careful unpacker must refuse.

usage: make-damaged-zip.py KIND OUTPUT [KIND OUTPUT ...]
  name:NAME   entries "first.txt", NAME, "after.txt" (NAME is stored as given, e.g. "../x")
  names:JSON  entries "first.txt", each name of the JSON list, "after.txt"
              (a name ending in ".exe" holds what a Windows program starts with, "MZ")
  crc         "first.txt" intact, "bad.txt" stored with one byte changed after the CRC was taken
  short       "first.txt" intact, "short.txt" deflated, declaring a larger size than its data
  long        "first.txt" intact, "long.txt" deflated, declaring a smaller size than its data
  truncated   a good archive cut in the middle
  empty-file  a file of 0 bytes
  no-entries  a well-formed archive without any entry
"""
import json
import struct
import sys
import warnings
import zipfile

# A name given twice ("name:first.txt") is written twice on purpose.
warnings.simplefilter("ignore", UserWarning)


def entry(archive, name, data, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name)  # keeps the name as given, unlike write()
    info.compress_type = method
    archive.writestr(info, data)


def main(kind, output):
    if kind in ("empty-file", "no-entries"):
        open(output, "wb").close()
        if kind == "no-entries":
            zipfile.ZipFile(output, "w").close()
        return
    with zipfile.ZipFile(output, "w") as archive:
        entry(archive, "first.txt", b"written before the bad entry\n")
        if kind.startswith(("name:", "names:")):
            names = [kind[5:]] if kind.startswith("name:") else json.loads(kind[6:])
            for name in names:
                program = name.rstrip(". ").lower().endswith(".exe")
                entry(archive, name, (b"MZ " if program else b"") + b"must never be written\n")
            entry(archive, "after.txt", b"after the bad entry\n")
        elif kind == "crc":
            entry(archive, "bad.txt", b"content whose checksum will not match\n")
        elif kind == "short":
            entry(archive, "short.txt", b"x" * 5000, zipfile.ZIP_DEFLATED)
        elif kind == "long":
            entry(archive, "long.txt", b"x" * 600000, zipfile.ZIP_DEFLATED)
        elif kind == "truncated":
            entry(archive, "second.txt", b"y" * 5000)
        else:
            sys.exit("unknown kind " + kind)

    data = bytearray(open(output, "rb").read())
    if kind == "crc":
        at = data.index(b"content whose")
        data[at] ^= 0x01
    elif kind in ("short", "long"):
        # Change the uncompressed size in the local header (offset 22) and the central one (24).
        size = 6000 if kind == "short" else 1000
        local = data.rindex(b"PK\x03\x04", 0, data.index(kind.encode() + b".txt"))
        struct.pack_into("<I", data, local + 22, size)
        central = data.rindex(b"PK\x01\x02")  # the last entry's
        struct.pack_into("<I", data, central + 24, size)
    elif kind == "truncated":
        data = data[: len(data) // 2]
    open(output, "wb").write(bytes(data))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if not arguments or len(arguments) % 2:
        sys.exit(__doc__)
    for at in range(0, len(arguments), 2):
        main(arguments[at], arguments[at + 1])
