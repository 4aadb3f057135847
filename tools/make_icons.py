#!/usr/bin/env python3
"""Draws the application icon, the green star of the tray icon (resources/tavos_icon.xpm), as an SVG
and as PNGs of the sizes desktops ask for: resources/icons/tavos.svg, resources/icons/tavos-N.png.

The star is a regular five-pointed star, point up, filled #009900 inside a rim of #006600. The PNGs
are drawn here by scanline coverage (four rows per pixel, exact across), so no image tool is needed.
Run it again after changing the star; the outputs are committed.
"""
import math
import os
import struct
import zlib

FILL = (0x00, 0x99, 0x00)
RIM = (0x00, 0x66, 0x00)
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "icons")


def star(size, inset=0.0):
    """The ten corners of the star on a size x size canvas, moved `inset` pixels inwards."""
    outer = 0.49 * size
    inner = outer * math.sin(math.radians(18)) / math.sin(math.radians(54))
    # Every edge lies at the same distance from the centre; a star moved inwards is a smaller copy.
    tip = (0.0, -outer)
    notch = (inner * math.sin(math.radians(36)), -inner * math.cos(math.radians(36)))
    ex, ey = notch[0] - tip[0], notch[1] - tip[1]
    edge_distance = abs(tip[0] * ey - tip[1] * ex) / math.hypot(ex, ey)
    scale = max(0.0, (edge_distance - inset) / edge_distance)
    cx = size / 2.0
    cy = size / 2.0 + outer * (1 - math.cos(math.radians(36))) / 2  # the star's height centred
    points = []
    for i in range(10):
        radius = (outer if i % 2 == 0 else inner) * scale
        angle = math.radians(-90 + 36 * i)
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def rim_width(size):
    return max(1.0, size / 28.0)


def coverage(points, size, rows_per_pixel=4):
    """For each pixel, the share of its area inside the polygon (even-odd)."""
    cover = [[0.0] * size for _ in range(size)]
    edges = list(zip(points, points[1:] + points[:1]))
    for py in range(size):
        for sub in range(rows_per_pixel):
            y = py + (sub + 0.5) / rows_per_pixel
            xs = []
            for (x0, y0), (x1, y1) in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                a, b = max(a, 0.0), min(b, float(size))
                x = int(a)
                while x < b and x < size:
                    left, right = max(a, x), min(b, x + 1.0)
                    if right > left:
                        cover[py][x] += (right - left) / rows_per_pixel
                    x += 1
    return cover


def png(size):
    outer = coverage(star(size), size)
    inner = coverage(star(size, rim_width(size)), size)
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            o, i = min(outer[y][x], 1.0), min(inner[y][x], 1.0)
            if o <= 0.0:
                rows += b"\0\0\0\0"
                continue
            i = min(i, o)
            pixel = [round((i * f + (o - i) * r) / o) for f, r in zip(FILL, RIM)]
            rows += bytes(pixel + [round(o * 255)])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def svg():
    size = 256

    def path(points):
        return " ".join(("M" if n == 0 else "L") + "%.2f,%.2f" % p for n, p in enumerate(points)) + " Z"

    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- tavos: the green star of Esperanto (drawn by tools/make_icons.py) -->\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <path fill="#%02x%02x%02x" d="%s"/>\n'
            '  <path fill="#%02x%02x%02x" d="%s"/>\n'
            '</svg>\n') % (size, size, size, size, *RIM, path(star(size)), *FILL, path(star(size, rim_width(size))))


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "tavos.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(OUT, "tavos-%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
