#!/usr/bin/env python3
"""Draws the launcher's icon and writes res/kivo_server_install.ico.

The emblem is a blue rounded square with a white upward arrow over a bar:
an upgrade. Each size is drawn at that size with 4x4 supersampling. The
256-pixel image, for large views, is a PNG entry (as Windows expects at that
size) with no time or text chunks; the 48, 32 and 16 pixel images are 32-bit
BMP entries with alpha. The output is the same byte for byte on every run.
Standard library only.

    python3 tools/make_icon.py [output.ico]
"""

import os
import struct
import sys
import zlib

PNG_SIZE = 256
SIZES = (PNG_SIZE, 48, 32, 16)
SAMPLES = 4

BACKGROUND_TOP = (0x2B, 0x6C, 0xC4)
BACKGROUND_BOTTOM = (0x17, 0x43, 0x8A)
BORDER = (0x0E, 0x2E, 0x63)
MARK = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, inset, radius):
    """x, y in [0, 1]; a square inset from the edges with rounded corners."""
    low, high = inset + radius, 1.0 - inset - radius
    cx = min(max(x, low), high)
    cy = min(max(y, low), high)
    if x < inset or x > 1.0 - inset or y < inset or y > 1.0 - inset:
        return False
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_mark(x, y):
    """The arrow: a triangle head, a shaft, and a bar below (y grows down)."""
    head = 0.18 <= y <= 0.48 and abs(x - 0.5) <= (y - 0.18) * (0.26 / 0.30)
    shaft = 0.47 <= y <= 0.70 and abs(x - 0.5) <= 0.09
    bar = 0.76 <= y <= 0.84 and 0.24 <= x <= 0.76
    return head or shaft or bar


def sample(x, y):
    """Colour and coverage (0 or 1) of one sample point."""
    if not inside_rounded_square(x, y, 0.03, 0.16):
        return (0, 0, 0), 0
    if inside_mark(x, y):
        return MARK, 1
    if not inside_rounded_square(x, y, 0.07, 0.12):
        return BORDER, 1
    t = y
    colour = tuple(round(a + (b - a) * t) for a, b in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM))
    return colour, 1


def render(size):
    """Rows top to bottom of (b, g, r, a) pixels, premultiplied by nothing."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour, hit = sample(x, y)
                    if hit:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered:
                r, g, b = (round(c / covered) for c in total)
                a = round(255 * covered / (SAMPLES * SAMPLES))
            else:
                r = g = b = a = 0
            row.append((b, g, r, a))
        rows.append(row)
    return rows


def bmp_entry(size):
    """BITMAPINFOHEADER, bottom-up BGRA pixels, then an all-clear AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(render(size)):
        for b, g, r, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    return header + bytes(pixels) + mask


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_entry(size):
    """An RGBA PNG: IHDR, one IDAT, IEND; nothing that records when it was made."""
    raw = bytearray()
    for row in render(size):
        raw.append(0)  # no filter
        for b, g, r, a in row:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def icon_file():
    entries = [png_entry(size) if size == PNG_SIZE else bmp_entry(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for size, data in zip(SIZES, entries):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res", "kivo_server_install.ico")
    with open(output, "wb") as file:
        file.write(icon_file())


if __name__ == "__main__":
    main()
