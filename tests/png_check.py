#!/usr/bin/env python3
"""Checks a PNG rendered from a quick look: its size, and that each given
rectangle holds trace pixels (clearly blue, unlike the white background, the
amber window shading and the grey grid).

  png_check.py FILE WIDTH HEIGHT X,Y,W,H [X,Y,W,H ...]

Decodes 8-bit RGB/RGBA PNGs without anything beyond the standard library.
Exit status 0 when all holds; otherwise says what is wrong.
"""
import struct
import sys
import zlib


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: depth {depth}, colour type {colour}, interlace {interlace} not handled")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, step, rows


def main():
    path, want_width, want_height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width, height, step, rows = decode(path)
    if (width, height) != (want_width, want_height):
        sys.exit(f"{path}: {width} x {height} pixels, expected {want_width} x {want_height}")
    for area in sys.argv[4:]:
        x0, y0, w, h = (int(v) for v in area.split(","))
        blue = 0
        for y in range(y0, min(y0 + h, height)):
            row = rows[y]
            for x in range(x0, min(x0 + w, width)):
                r, b = row[x * step], row[x * step + 2]
                if b - r > 40 and r < 180:
                    blue += 1
        if blue < 20:
            sys.exit(f"{path}: only {blue} trace pixels in the area {area}")
    print(f"{path}: {width} x {height}, trace pixels in all {len(sys.argv) - 4} areas")


main()
