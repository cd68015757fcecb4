#!/usr/bin/env python3
"""Checks a PNG rendered from a quick look: its size, that each given
rectangle holds trace pixels (clearly blue, unlike the white background, the
amber window shading and the grey grid), and that each given mark stands in
its pixel column (clearly red, unlike the trace and the amber shading) over
most of the trace area's height.

  png_check.py FILE WIDTH HEIGHT X,Y,W,H [X,Y,W,H ...] [mark:X,Y,H ...]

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
    areas = [a for a in sys.argv[4:] if not a.startswith("mark:")]
    marks = [a[5:] for a in sys.argv[4:] if a.startswith("mark:")]
    for area in areas:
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
    for mark in marks:
        x, y0, h = (int(v) for v in mark.split(","))
        red_rows = 0
        for y in range(y0, min(y0 + h, height)):
            row = rows[y]
            # The line is 1.5 pixels wide, so it covers its column or the next one.
            for column in (x - 1, x):
                r, g, b = row[column * step], row[column * step + 1], row[column * step + 2]
                if r > 150 and g < 120 and b < 120:
                    red_rows += 1
                    break
        if red_rows < h * 3 // 4:
            sys.exit(f"{path}: the mark at column {x} shows in only {red_rows} of {h} rows")
        # And not a few columns off: well beside it, no red line.
        for column in (x - 5, x + 4):
            red = sum(1 for y in range(y0, min(y0 + h, height))
                      if rows[y][column * step] > 150 and rows[y][column * step + 1] < 120
                      and rows[y][column * step + 2] < 120)
            if red > h // 2:
                sys.exit(f"{path}: the mark at column {x} is wider than a line, or lies elsewhere ({red} rows at {column})")
    print(f"{path}: {width} x {height}, trace pixels in all {len(areas)} areas, {len(marks)} marks in their columns")


main()
