#!/usr/bin/env python3
"""Writes the HEVC bitstream of a HEIC file's primary image as an Annex B stream.

    bench/heic_stream.py IN.heic OUT.hevc

The parameter sets of the image's hvcC box come first, then the NAL units of the item's
data (each after a 4-byte length in the file), each after a start code: the stream a
plain HEVC decoder (FFmpeg's) reads, so that it decodes what libheif hands libde265.
Only a coded image item (not a grid) is read; its data may be in several extents.
"""

import struct
import sys


def boxes(data, start=0, end=None):
    end = len(data) if end is None else end
    at = start
    while end - at >= 8:
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            break
        yield kind.decode("latin-1"), at + header, at + size
        at += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise SystemExit(f"no {kind} box")


def number(data, at, size):
    return int.from_bytes(data[at : at + size], "big") if size else 0


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: heic_stream.py IN.heic OUT.hevc")
    data = open(sys.argv[1], "rb").read()
    ms, me = child(data, 0, len(data), "meta")
    ms += 4  # version and flags
    ps, _ = child(data, ms, me, "pitm")
    primary = number(data, ps + 4, 2 if data[ps] == 0 else 4)

    # The primary item's extents (iloc versions 0 to 2, construction method 0).
    ls, _ = child(data, ms, me, "iloc")
    version = data[ls]
    at = ls + 4
    offset_size, length_size = data[at] >> 4, data[at] & 15
    base_size, index_size = data[at + 1] >> 4, (data[at + 1] & 15) if version >= 1 else 0
    at += 2
    count = number(data, at, 2 if version < 2 else 4)
    at += 2 if version < 2 else 4
    extents = None
    for _ in range(count):
        item = number(data, at, 2 if version < 2 else 4)
        at += 2 if version < 2 else 4
        if version >= 1:
            at += 2
        at += 2  # data reference index
        base = number(data, at, base_size)
        at += base_size
        n = number(data, at, 2)
        at += 2
        found = []
        for _ in range(n):
            at += index_size
            off = number(data, at, offset_size)
            at += offset_size
            length = number(data, at, length_size)
            at += length_size
            found.append((base + off, length))
        if item == primary:
            extents = found
    if not extents:
        raise SystemExit("the primary item has no data")

    # Its hvcC property.
    rs, re_ = child(data, ms, me, "iprp")
    cs, ce = child(data, rs, re_, "ipco")
    properties = list(boxes(data, cs, ce))
    ams, _ = child(data, rs, re_, "ipma")
    version, flags = data[ams], data[ams + 3]
    entries = number(data, ams + 4, 4)
    at = ams + 8
    hvcc = None
    for _ in range(entries):
        item = number(data, at, 4 if version >= 1 else 2)
        at += 4 if version >= 1 else 2
        n = data[at]
        at += 1
        for _ in range(n):
            index = number(data, at, 2 if flags & 1 else 1) & (0x7FFF if flags & 1 else 0x7F)
            at += 2 if flags & 1 else 1
            if item == primary and 0 < index <= len(properties) and properties[index - 1][0] == "hvcC":
                hvcc = properties[index - 1]
    if hvcc is None:
        raise SystemExit("the primary item has no hvcC box (a grid?)")

    # The parameter sets: after the 22 bytes of the configuration, arrays of one type
    # byte, a 2-byte count and units of a 2-byte length each.
    start = b"\x00\x00\x00\x01"
    out = bytearray()
    _, hs, _ = hvcc
    at = hs + 22
    arrays = data[at]
    at += 1
    for _ in range(arrays):
        units = number(data, at + 1, 2)
        at += 3
        for _ in range(units):
            size = number(data, at, 2)
            out += start + data[at + 2 : at + 2 + size]
            at += 2 + size
    item = b"".join(data[o : o + n] for o, n in extents)
    at = 0
    while at + 4 <= len(item):
        size = number(item, at, 4)
        out += start + item[at + 4 : at + 4 + size]
        at += 4 + size
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
