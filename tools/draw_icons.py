#!/usr/bin/env python3
"""Draws the Brevindel QORV Connector logo and writes every icon file.

The logo is a rounded square in a teal-to-indigo gradient carrying a bold
white "B" built from a stem and two bowls. Every shape is a signed distance
field, so one pass per pixel gives clean anti-aliased edges at any size.

Run by hand from the repository root: python3 tools/draw_icons.py
The outputs are committed; the build only reads them.
"""

import math
import os
import struct
import zlib

ICON_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")

# The first ICO image is decoded by the build as the window and tray icon,
# so 32 must stay first.
ICO_SIZES = (32, 16, 24, 48, 64, 256)
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
ICNS_ENTRIES = ((b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512))

TEAL = (0, 128, 128)
INDIGO = (55, 40, 150)
WHITE = (255, 255, 255)


# ---- shapes (unit square, y grows downwards; negative distance is inside) ----


def rounded_box(px, py, left, top, right, bottom, radius_left, radius_right):
    """Distance to a box whose left and right corners have their own radii."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2, (bottom - top) / 2
    r = radius_right if px > cx else radius_left
    qx = abs(px - cx) - hx + r
    qy = abs(py - cy) - hy + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def badge_distance(px, py):
    return rounded_box(px, py, 0.03, 0.03, 0.97, 0.97, 0.22, 0.22)


def letter_distance(px, py):
    """A bold "B": straight left side, the lower bowl a little wider."""
    stroke = 0.13
    left, top, middle, bottom = 0.27, 0.19, 0.49, 0.81
    upper_right, lower_right = 0.68, 0.74
    upper = rounded_box(px, py, left, top, upper_right, middle + stroke / 2, 0.02, 0.17)
    lower = rounded_box(px, py, left, middle - stroke / 2, lower_right, bottom, 0.02, 0.19)
    upper_hole = rounded_box(
        px, py, left + stroke, top + stroke, upper_right - stroke, middle - stroke / 2,
        0.0, 0.06)
    lower_hole = rounded_box(
        px, py, left + stroke, middle + stroke / 2, lower_right - stroke, bottom - stroke,
        0.0, 0.08)
    body = min(upper, lower)
    holes = min(upper_hole, lower_hole)
    return max(body, -holes)


# ---- painting ----


def coverage(distance, size):
    """Fraction of a pixel covered, from the distance in unit coordinates."""
    return min(max(0.5 - distance * size, 0.0), 1.0)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def draw_logo(size):
    """Returns rows of straight-alpha RGBA bytes, top to bottom."""
    rows = []
    for y in range(size):
        row = bytearray()
        py = (y + 0.5) / size
        for x in range(size):
            px = (x + 0.5) / size
            alpha = coverage(badge_distance(px, py), size)
            if alpha == 0.0:
                row += b"\0\0\0\0"
                continue
            colour = mix(TEAL, INDIGO, (px + py) / 2)
            colour = mix(colour, WHITE, coverage(letter_distance(px, py), size))
            row += bytes(round(c) for c in colour) + bytes((round(alpha * 255),))
        rows.append(bytes(row))
    return rows


# ---- file formats ----


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(images):
    """images: (size, png bytes) pairs, kept in the given order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    data = b""
    for size, png in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return directory + data


def encode_icns(entries):
    """entries: (four-byte type, png bytes) pairs."""
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


# ---- outputs ----


def main():
    pngs = {}

    def png_of(size):
        if size not in pngs:
            pngs[size] = encode_png(size, draw_logo(size))
        return pngs[size]

    os.makedirs(ICON_DIR, exist_ok=True)
    outputs = {name: png_of(size) for name, size in PNG_FILES}
    outputs["icon.ico"] = encode_ico([(size, png_of(size)) for size in ICO_SIZES])
    outputs["icon.icns"] = encode_icns([(kind, png_of(size)) for kind, size in ICNS_ENTRIES])
    for name, data in outputs.items():
        with open(os.path.join(ICON_DIR, name), "wb") as out:
            out.write(data)
        print(f"icons/{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
