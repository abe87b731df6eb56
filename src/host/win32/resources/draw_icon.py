#!/usr/bin/env python3
"""Draws the program's icon: a teal rounded square with a white "K".

Writes korvane.ico with 16, 24, 32, 48, 64, 128 and 256 pixel images at 32 bits per pixel
(the 256 image as PNG, the others as bitmaps). Run it again after changing the drawing:
    python3 draw_icon.py korvane.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
TEAL = (16, 96, 112)
WHITE = (255, 255, 255)
SAMPLES = 4


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_square(x, y):
    # Unit coordinates: the square spans 0.04..0.96 with a corner radius of 0.2.
    lo, hi, r = 0.04, 0.96, 0.2
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return math.hypot(x - cx, y - cy) <= r


def inside_letter(x, y):
    stroke = 0.075
    strokes = (
        (0.36, 0.26, 0.36, 0.74),
        (0.38, 0.52, 0.64, 0.26),
        (0.45, 0.46, 0.66, 0.74),
    )
    return any(segment_distance(x, y, *s) <= stroke for s in strokes)


def pixel(x, y, size):
    cover = letter = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            u = (x + (sx + 0.5) / SAMPLES) / size
            v = (y + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(u, v):
                cover += 1
                if inside_letter(u, v):
                    letter += 1
    n = SAMPLES * SAMPLES
    if cover == 0:
        return (0, 0, 0, 0)
    mix = letter / cover
    rgb = tuple(round(TEAL[i] * (1 - mix) + WHITE[i] * mix) for i in range(3))
    return rgb + (round(255 * cover / n),)


def draw(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def bitmap_image(rows, size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha decides; the AND mask stays clear
    return header + bytes(colour) + mask


def png_image(rows, size):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
            + chunk(b'IEND', b''))


def main(path):
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append(png_image(rows, size) if size >= 256 else bitmap_image(rows, size))
    out = struct.pack('<HHH', 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'korvane.ico')
