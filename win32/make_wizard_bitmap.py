#!/usr/bin/env python3
"""Writes the picture of the installer's finish page from the pictures of res/.

    make_wizard_bitmap.py OUTPUT.bmp background.bmp icon.png

The picture is 164 x 314 pixels, the size of the installer's welcome and finish page
picture at 96 DPI, 24 bits per pixel: the left part of the program's background (an
uncompressed 24-bit BMP, stored bottom row first, as res/make_resources.py writes it)
scaled to the height of the page, with the program's icon (8-bit RGBA PNG, as
make_ico.py reads it) blended over it near the top. Only the standard library is used;
the output depends on the inputs alone.
"""

import struct
import sys

from make_ico import read_png

WIDTH, HEIGHT = 164, 314
ICON_TOP = 48


def read_bmp(data):
    """The width, height and RGB rows (bytes, top row first) of a 24-bit BMP file."""
    if data[:2] != b'BM':
        raise ValueError('not a BMP file')
    offset = struct.unpack('<I', data[10:14])[0]
    header, width, height, _, depth, compression = struct.unpack('<IiiHHI', data[14:34])
    if header < 40 or depth != 24 or compression != 0 or width <= 0 or height <= 0:
        raise ValueError('only uncompressed 24-bit BMP files stored bottom row first are read')
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        line = bytearray()
        for x in range(width):
            b, g, r = data[start + 3 * x:start + 3 * x + 3]
            line += bytes((r, g, b))
        rows.append(bytes(line))
    return width, height, rows


def compose(background, icon):
    """The page picture as RGB rows, top row first."""
    bg_width, bg_height, bg_rows = background
    icon_width, icon_height, icon_rows = icon
    # One scale for both axes, so that the background keeps its proportions; nearest
    # source pixel, which is enough for its gradient.
    scale = bg_height / HEIGHT
    if WIDTH * scale > bg_width or icon_width > WIDTH or ICON_TOP + icon_height > HEIGHT:
        raise ValueError('the background is too narrow or the icon too large for the page')
    left = (WIDTH - icon_width) // 2
    rows = []
    for y in range(HEIGHT):
        source = bg_rows[min(bg_height - 1, int(y * scale))]
        line = bytearray()
        for x in range(WIDTH):
            sx = min(bg_width - 1, int(x * scale))
            pixel = list(source[3 * sx:3 * sx + 3])
            ix, iy = x - left, y - ICON_TOP
            if 0 <= ix < icon_width and 0 <= iy < icon_height:
                r, g, b, a = icon_rows[iy][4 * ix:4 * ix + 4]
                pixel = [(c * a + p * (255 - a) + 127) // 255 for c, p in zip((r, g, b), pixel)]
            line += bytes(pixel)
        rows.append(bytes(line))
    return rows


def write_bmp(path, rows):
    """Writes RGB rows (top row first) as an uncompressed 24-bit BMP, bottom row first."""
    stride = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(WIDTH):
            r, g, b = row[3 * x:3 * x + 3]
            pixels += bytes((b, g, r))
        pixels += bytes(stride - WIDTH * 3)
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + bytes(pixels))


def main(argv):
    if len(argv) != 4:
        sys.stderr.write('usage: make_wizard_bitmap.py OUTPUT.bmp background.bmp icon.png\n')
        return 2
    with open(argv[2], 'rb') as f:
        background = read_bmp(f.read())
    with open(argv[3], 'rb') as f:
        icon = read_png(f.read())
    write_bmp(argv[1], compose(background, icon))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
