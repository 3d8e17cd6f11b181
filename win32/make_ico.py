#!/usr/bin/env python3
"""Writes the Windows icon file of the program from the icon pictures of res/.

    make_ico.py OUTPUT.ico icon-16.png icon-32.png ...

Each picture (8-bit RGBA PNG, not interlaced, as res/make_resources.py writes them)
becomes one image of the icon: up to 64 pixels as a 32-bit bitmap with its mask,
which every version of the system reads; larger ones as the PNG file itself, as the
system reads them from version 6 on. Only the standard library is used.
"""

import struct
import sys
import zlib

PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'
LARGEST_BITMAP = 64


def read_png(data):
    """The width, height and RGBA rows (bytes, top row first) of a PNG file."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError('not a PNG file')
    pos = 8
    idat = b''
    width = height = None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError('only 8-bit RGBA PNG files without interlacing are read')
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError('unknown PNG row filter %d' % kind)
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def icon_bitmap(width, height, rows):
    """One icon image as a DIB: header, BGRA rows bottom first, then the AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write('usage: make_ico.py OUTPUT.ico PNG...\n')
        return 2
    images = []
    for path in argv[2:]:
        with open(path, 'rb') as f:
            data = f.read()
        width, height, rows = read_png(data)
        payload = icon_bitmap(width, height, rows) if width <= LARGEST_BITMAP else data
        images.append((width, height, payload))
    images.sort(key=lambda image: image[0])
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, payload in images:
        out += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(payload), offset)
        offset += len(payload)
    for _, _, payload in images:
        out += payload
    with open(argv[1], 'wb') as f:
        f.write(out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
