#!/usr/bin/env python3
"""Draws the product mark (a white lightning bolt on a rounded gradient square)
as PNG files: the hicolor icons under app/icons/ and the page logo under
ui/src/assets/. Pure standard library, so it runs anywhere; the PNGs are
committed and this is only rerun when the mark changes."""
import os
import struct
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
START = (0x17, 0xC9, 0xA5)
END = (0x2E, 0x86, 0xF5)
# The bolt in a 64 x 64 box, drawn 44/76 of the square's side, centred.
BOLT = [(37.2, 6), (18.4, 34.4), (30.2, 34.4), (26.4, 58), (45.6, 29.2), (33.4, 29.2)]
SAMPLES = 4


def inside_polygon(x, y, poly):
    hit = False
    j = len(poly) - 1
    for i, (xi, yi) in enumerate(poly):
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def inside_rounded(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def draw(size):
    radius = size * 20 / 76
    bolt_side = size * 44 / 76
    offset = (size - bolt_side) / 2
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            cover = bolt = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if inside_rounded(x, y, size, radius):
                        cover += 1
                        bx = (x - offset) / bolt_side * 64
                        by = (y - offset) / bolt_side * 64
                        if inside_polygon(bx, by, BOLT):
                            bolt += 1
            n = SAMPLES * SAMPLES
            t = min(max((px + py + 1) / (2 * size), 0.0), 1.0)
            grad = [START[k] + (END[k] - START[k]) * t for k in range(3)]
            if cover == 0:
                row += bytes(4)
                continue
            w = bolt / cover
            rgb = [round(grad[k] * (1 - w) + 255 * w) for k in range(3)]
            row += bytes(rgb + [round(255 * cover / n)])
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    outputs = {os.path.join(ROOT, "app", "icons", f"{s}x{s}.png"): s
               for s in (16, 24, 32, 48, 64, 128, 256)}
    outputs[os.path.join(ROOT, "ui", "src", "assets", "logo.png")] = 96
    for path, size in outputs.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(draw(size))
        print(path)


if __name__ == "__main__":
    main()
