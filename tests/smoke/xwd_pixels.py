#!/usr/bin/env python3
"""Reads pixels of the screen an Xvfb server started with -fbdir keeps in a file.

    xwd_pixels.py FILE X,Y [X,Y ...]      prints "R G B" for each point, one per line
    xwd_pixels.py FILE --png OUT.png      writes the whole screen as a PNG file
    xwd_pixels.py FILE --until-gone PID X,Y [X,Y ...]
                                          reads the points over and over until process
                                          PID has ended; prints each "R G B" seen, once

Xvfb -fbdir DIR keeps screen 0 in DIR/Xvfb_screen0 as an XWD image (ZPixmap, 32 bits
per pixel for a 24-bit screen) that it updates as it draws, so a test reads the screen
without a screenshot tool. Only the standard library is used.
"""

import os
import struct
import sys
import time
import zlib


def read_screen(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order = fields[7]
    bits_per_pixel = fields[11]
    bytes_per_line = fields[12]
    colour_count = fields[19]
    if bits_per_pixel != 32:
        raise SystemExit('only 32-bit screens are read (this one has %d bits per pixel)' % bits_per_pixel)
    start = header_size + colour_count * 12
    return width, height, bytes_per_line, byte_order, data[start:]


def pixel(screen, x, y):
    width, height, stride, byte_order, pixels = screen
    if not (0 <= x < width and 0 <= y < height):
        raise SystemExit('point %d,%d is off the %dx%d screen' % (x, y, width, height))
    offset = y * stride + x * 4
    value = struct.unpack('<I' if byte_order == 0 else '>I', pixels[offset:offset + 4])[0]
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def write_png(screen, out):
    width, height, _, _, _ = screen
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(screen, x, y))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(out, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(bytes(rows), 6)))
        f.write(chunk(b'IEND', b''))


def watch(path, pid, points):
    """Every colour the points showed while process `pid` ran (and once after it)."""
    seen = []
    running = True
    while running:
        running = os.path.exists('/proc/%d' % pid)
        screen = read_screen(path)
        for x, y in points:
            colour = pixel(screen, x, y)
            if colour not in seen:
                seen.append(colour)
        time.sleep(0.005)
    return seen


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    if argv[2] == '--until-gone':
        points = [tuple(int(v) for v in point.split(',')) for point in argv[4:]]
        for colour in watch(argv[1], int(argv[3]), points):
            print('%d %d %d' % colour)
        return 0
    screen = read_screen(argv[1])
    if argv[2] == '--png':
        write_png(screen, argv[3])
        return 0
    for point in argv[2:]:
        x, y = (int(v) for v in point.split(','))
        print('%d %d %d' % pixel(screen, x, y))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
