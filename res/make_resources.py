#!/usr/bin/env python3
"""Draws Velmora's own resource pictures and writes them beside this script.

  background.bmp       800x600, 24 bits per pixel: a diagonal grey gradient, white at
                       the top-left corner to grey (132, 132, 132) at the bottom-right,
                       with a small cartoon figure sitting in a red cup with white dots
                       at its centre.
  icon-<size>.png      the application icon (the cup on a blue tile), RGBA, in the
                       sizes Qt picks from for title bars, task bars and the About box.

Only the standard library is used, so the pictures can be made again anywhere:
    python3 res/make_resources.py
The output is deterministic; the generated files are kept in the repository.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BG_WIDTH, BG_HEIGHT = 800, 600
BG_DARK = 132
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4  # samples per axis inside the drawn figure, for smooth edges


# --- Shapes -------------------------------------------------------------------
# Each shape answers whether a point (in the figure's own units) lies inside it.
# The figure is drawn in a 200 x 200 box: x to the right, y downwards.

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def ring(cx, cy, r_outer, r_inner, x_min):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return x >= x_min and r_inner * r_inner <= d2 <= r_outer * r_outer
    return inside


def cup_body(top, bottom, top_half, bottom_half, corner):
    """A cup's side view: wider at the rim, rounded at the bottom corners."""
    def inside(x, y):
        if y < top or y > bottom:
            return False
        t = (y - top) / (bottom - top)
        half = top_half + (bottom_half - top_half) * t
        if abs(x - 100) > half:
            return False
        if y > bottom - corner:
            # Round the two bottom corners.
            cx = 100 - (bottom_half - corner) if x < 100 else 100 + (bottom_half - corner)
            if abs(x - 100) > bottom_half - corner:
                return (x - cx) ** 2 + (y - (bottom - corner)) ** 2 <= corner * corner
        return True
    return inside


def arc_band(cx, cy, r, width, y_min):
    """The lower part of a circle's outline: a smile."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return y >= y_min and abs(d - r) <= width / 2
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


RED = (206, 32, 44)
RED_DARK = (112, 12, 22)
RED_LIGHT = (236, 84, 92)
WHITE = (255, 255, 255)
SKIN = (250, 214, 172)
CHEEK = (244, 150, 150)
HAIR = (92, 58, 36)
INK = (30, 24, 24)

BODY = cup_body(top=100, bottom=168, top_half=56, bottom_half=42, corner=14)

# Layers, back to front: (shape, colour, opacity).
FIGURE = [
    (ellipse(100, 176, 58, 8), (0, 0, 0), 0.18),                 # shadow on the ground
    (ring(158, 128, 24, 14, 150), RED, 1.0),                      # handle
    (ellipse(100, 100, 56, 11), RED_DARK, 1.0),                   # inside of the cup
    (circle(100, 70, 31), SKIN, 1.0),                             # head
    (ellipse(100, 42, 20, 8), HAIR, 1.0),                         # hair
    (circle(86, 34, 6), HAIR, 1.0),                               # curl
    (circle(116, 36, 5), HAIR, 1.0),                              # curl
    (ellipse(89, 66, 4, 6), INK, 1.0),                            # eyes
    (ellipse(111, 66, 4, 6), INK, 1.0),
    (circle(90, 64, 1.6), WHITE, 1.0),                            # eye highlights
    (circle(112, 64, 1.6), WHITE, 1.0),
    (circle(80, 78, 5), CHEEK, 0.7),                              # cheeks
    (circle(120, 78, 5), CHEEK, 0.7),
    (arc_band(100, 72, 11, 2.4, 78), INK, 1.0),                   # smile
    (BODY, RED, 1.0),                                             # the cup's side
    (both(BODY, ellipse(76, 120, 10, 30)), RED_LIGHT, 0.55),      # shine
    (both(BODY, circle(74, 124, 5)), WHITE, 1.0),                 # white dots
    (both(BODY, circle(100, 116, 5)), WHITE, 1.0),
    (both(BODY, circle(126, 124, 5)), WHITE, 1.0),
    (both(BODY, circle(87, 146, 5)), WHITE, 1.0),
    (both(BODY, circle(113, 146, 5)), WHITE, 1.0),
    (both(BODY, circle(100, 162, 4)), WHITE, 1.0),
    (circle(58, 101, 8), SKIN, 1.0),                              # hands on the rim
    (circle(142, 101, 8), SKIN, 1.0),
]


def paint(layers, x, y, base):
    r, g, b = base
    for inside, colour, alpha in layers:
        if inside(x, y):
            r += (colour[0] - r) * alpha
            g += (colour[1] - g) * alpha
            b += (colour[2] - b) * alpha
    return r, g, b


def render(layers, to_figure, box, base_at, pixels, width):
    """Supersamples the layers over the pixel box (x0, y0, x1, y1) into `pixels`
    (rows of [r, g, b] lists). `to_figure` maps a picture point to figure units;
    `base_at` gives the colour under the figure at a pixel."""
    x0, y0, x1, y1 = box
    n = SUPERSAMPLE
    for py in range(y0, y1):
        for px in range(x0, x1):
            base = base_at(px, py)
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    fx, fy = to_figure(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    c = paint(layers, fx, fy, base)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            pixels[py * width + px] = [min(255, max(0, round(v / (n * n)))) for v in acc]


# --- Background ------------------------------------------------------------

def gradient(x, y):
    t = (x + y) / ((BG_WIDTH - 1) + (BG_HEIGHT - 1))
    v = 255 - (255 - BG_DARK) * t
    return (v, v, v)


def make_background():
    pixels = [[round(c) for c in gradient(x, y)] for y in range(BG_HEIGHT) for x in range(BG_WIDTH)]
    scale = 1.0  # one figure unit per pixel: the figure is 200 x 200 pixels
    left = BG_WIDTH // 2 - 100
    top = BG_HEIGHT // 2 - 100

    def to_figure(x, y):
        return (x - left) / scale, (y - top) / scale

    render(FIGURE, to_figure, (left, top, left + 200, top + 200), gradient, pixels, BG_WIDTH)
    return pixels


def write_bmp(path, width, height, pixels):
    row_bytes = (width * 3 + 3) & ~3
    image_size = row_bytes * height
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + image_size, 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, image_size, 2835, 2835, 0, 0)
    rows = []
    for y in range(height - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y * width + x]
            row += bytes((b, g, r))
        row += b'\0' * (row_bytes - len(row))
        rows.append(bytes(row))
    with open(path, 'wb') as f:
        f.write(header + info + b''.join(rows))


# --- Icon ------------------------------------------------------------------

TILE = (38, 98, 196)
TILE_LIGHT = (86, 150, 236)


def rounded_square(size, radius):
    def inside(x, y):
        cx = min(max(x, radius), size - radius)
        cy = min(max(y, radius), size - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def make_icon(size):
    n = SUPERSAMPLE
    tile = rounded_square(size, size * 0.2)
    # The cup and figure fill most of the tile; the ground shadow is left out.
    figure = FIGURE[1:]
    margin = size * 0.06
    scale = (size - 2 * margin) / 190.0
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    y = py + (sy + 0.5) / n
                    if not tile(x, y):
                        continue
                    t = y / size
                    base = tuple(TILE_LIGHT[i] + (TILE[i] - TILE_LIGHT[i]) * t for i in range(3))
                    c = paint(figure, (x - margin) / scale + 5, (y - margin) / scale, base)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1
            if acc[3] == 0:
                pixels.append((0, 0, 0, 0))
            else:
                alpha = acc[3] / (n * n)
                pixels.append(tuple(round(v / acc[3]) for v in acc[:3]) + (round(alpha * 255),))
    return pixels


def write_png(path, size, pixels):
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter: none
        for x in range(size):
            raw += bytes(pixels[y * size + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def main():
    write_bmp(os.path.join(HERE, 'background.bmp'), BG_WIDTH, BG_HEIGHT, make_background())
    for size in ICON_SIZES:
        write_png(os.path.join(HERE, 'icon-%d.png' % size), size, make_icon(size))


if __name__ == '__main__':
    main()
