#!/usr/bin/env python3
"""Draws the Tarnwick application icon and writes every size the packaging needs.

The picture: a rounded teal tile holding a white page with a folded corner, three text
lines on it and a bold downward chevron, the mark of a document being read top to bottom.
Run it from anywhere; it writes next to itself. Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # supersampling per axis for smooth edges


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def shade(u, v):
    """Colour (r, g, b, a) at the unit-square point (u, v), v growing downwards."""
    if not rounded_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.2):
        return (0, 0, 0, 0)
    # Tile: teal, lighter at the top.
    t = v
    tile = (int(22 + 18 * (1 - t)), int(120 + 40 * (1 - t)), int(128 + 36 * (1 - t)), 255)
    # Page with the top-right corner cut off and folded.
    px0, py0, px1, py1, fold = 0.25, 0.16, 0.75, 0.84, 0.14
    inside_page = px0 <= u <= px1 and py0 <= v <= py1 and (u - (px1 - fold)) <= (v - py0)
    if inside_page:
        in_fold = u >= px1 - fold and v <= py0 + fold
        if in_fold:
            return (196, 224, 226, 255)
        # Text lines.
        for i, (lx1) in enumerate((0.62, 0.68, 0.55)):
            ly = 0.30 + 0.09 * i
            if 0.33 <= u <= lx1 and abs(v - ly) <= 0.018:
                return (120, 150, 156, 255)
        # Chevron pointing down, under the lines.
        cx, cy, w, thick = 0.5, 0.66, 0.13, 0.035
        d = abs(u - cx)
        if d <= w:
            edge = cy + (w - d) * 0.8 - w * 0.4
            if abs(v - edge) <= thick:
                return (22, 120, 128, 255)
        return (250, 251, 250, 255)
    return tile


def render(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / size
                    v = (y + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(alpha)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(pngs):
    kinds = {32: b"ic11", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[s] + struct.pack(">I", len(d) + 8) + d for s, d in pngs)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    images = {s: png(render(s)) for s in (32, 128, 256)}
    out = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico([(32, images[32]), (128, images[128]), (256, images[256])]),
        "icon.icns": icns([(32, images[32]), (128, images[128]), (256, images[256])]),
    }
    for name, data in out.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
