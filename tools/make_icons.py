#!/usr/bin/env python3
"""Draws the program's brand mark (a flame: orange above, white-grey below,
with a dark core, on a near-black square) and writes the PNG icons.

Run from the repository root; the two 512 px pictures are committed, so this
only needs to run again when the drawing changes. The build scales
icons/icon.png to every other size it needs (cmake/Icons.cmake):

    python3 tools/make_icons.py
"""
import math
import os
import struct
import sys
import zlib

BACKGROUND = (20, 18, 16)
ORANGE_TOP = (224, 148, 32)      # #e09420
ORANGE_LIGHT = (246, 184, 92)
GREY_BELOW = (232, 229, 224)
CORE = (28, 28, 30)

TIP_Y = 0.12
BODY_Y = 0.60
BODY_R = 0.25


def teardrop(x, y, cx, tip_y, body_y, r):
    """True when (x, y) lies inside a teardrop with its tip up."""
    dx = x - cx
    if (dx * dx + (y - body_y) ** 2) <= r * r:
        return True
    if tip_y <= y <= body_y:
        t = (y - tip_y) / (body_y - tip_y)
        half = r * math.sin(t * math.pi / 2) ** 1.3
        return abs(dx) <= half
    return False


def shade(x, y):
    """Colour of the mark at unit coordinates, or None outside it."""
    if not teardrop(x, y, 0.5, TIP_Y, BODY_Y, BODY_R):
        return None
    # The dark core: a smaller teardrop low in the body.
    if teardrop(x, y, 0.5, 0.44, 0.66, 0.095):
        return CORE
    if y < 0.58:
        t = max(0.0, min(1.0, (y - TIP_Y) / (0.58 - TIP_Y)))
        return tuple(round(a + (b - a) * t) for a, b in zip(ORANGE_TOP, ORANGE_LIGHT))
    return GREY_BELOW


def render(size, samples):
    rows = []
    step = 1.0 / (size * samples)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    x = (px * samples + sx + 0.5) * step
                    c = shade(x, y) or BACKGROUND
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            n = samples * samples
            row += bytes((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), 255))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


OUTPUTS = [
    ("icons/icon.png", 512),
    ("web/public/brand/app_icon.png", 512),
]


def main():
    cache = {}
    for path, size in OUTPUTS:
        if size not in cache:
            samples = 4 if size <= 128 else 2
            cache[size] = png(size, render(size, samples))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(cache[size])
        print(f"{path}: {size}x{size}, {len(cache[size])} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
