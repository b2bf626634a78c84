#!/usr/bin/env python3
"""Draws the Emblazer's icon "Tabulon": a form sheet with its corner folded, a logo stamped in
its logo area and ruled lines below. Writes icon.cpp (image and mask bits for the program) and
tabulon.png (the desktop icon). Run from this folder; commit both outputs."""
import struct
import zlib

N = 64
WHITE, BLACK, CLEAR = 1, 0, None
px = [[CLEAR] * N for _ in range(N)]

LEFT, RIGHT, TOP, BOTTOM, FOLD = 8, 55, 2, 61, 12


def on_sheet(x, y):
    if not (LEFT <= x <= RIGHT and TOP <= y <= BOTTOM):
        return False
    return not (x - (RIGHT - FOLD) > y - TOP)  # cut off the folded corner


def rect(x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = colour


# The sheet: white paper, a two-pixel black edge, the fold drawn as a triangle.
for y in range(N):
    for x in range(N):
        if on_sheet(x, y):
            edge = not all(on_sheet(x + dx, y + dy) for dx in (-2, 0, 2) for dy in (-2, 0, 2))
            px[y][x] = BLACK if edge else WHITE
# The folded flap: a white triangle lying on the sheet below the cut corner, edged in black.
for y in range(TOP, TOP + FOLD + 1):
    for x in range(RIGHT - FOLD, RIGHT + 1):
        if x - (RIGHT - FOLD) <= y - TOP:
            edge = x <= RIGHT - FOLD + 1 or y >= TOP + FOLD - 1 or x - (RIGHT - FOLD) >= y - TOP - 1
            px[y][x] = BLACK if edge else WHITE

# The logo area: a black block with a white five-pointed star, the "emblem".
rect(13, 8, 32, 27, BLACK)
cx, cy, outer, inner = 22.5, 18.0, 8.5, 3.6
import math
points = []
for k in range(10):
    r = outer if k % 2 == 0 else inner
    a = -math.pi / 2 + k * math.pi / 5
    points.append((cx + r * math.cos(a), cy + r * math.sin(a)))


def inside(x, y, poly):
    c = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            c = not c
        j = i
    return c


for y in range(8, 28):
    for x in range(13, 33):
        if inside(x + 0.5, y + 0.5, points):
            px[y][x] = WHITE

# A short heading beside the logo and the ruled lines of the form below it.
rect(36, 9, 40, 10, BLACK)
rect(36, 19, 50, 20, BLACK)
rect(36, 24, 46, 24, BLACK)
for y in (33, 39, 45, 51):
    rect(13, y, 50, y, BLACK)
for x in range(13, 51, 3):
    rect(x, 56, x + 1, 56, BLACK)

# ---- outputs ----------------------------------------------------------------------------------
def rows_of(bit):
    out = []
    for y in range(N):
        for bx in range(N // 8):
            v = 0
            for b in range(8):
                if bit(px[y][bx * 8 + b]):
                    v |= 0x80 >> b
            out.append(v)
    return out


image = rows_of(lambda p: p == WHITE or p is CLEAR)
mask = rows_of(lambda p: p is CLEAR)


def c_array(name, data):
    lines = []
    for y in range(N):
        row = data[y * 8:(y + 1) * 8]
        lines.append("    " + ", ".join("0x%02X" % v for v in row) + ",")
    return "const unsigned char %s[IconSize * IconSize / 8] = {\n%s\n};\n" % (name, "\n".join(lines))


with open("icon.cpp", "w") as f:
    f.write("// The icon \"Tabulon\", drawn by make_icon.py (which also writes tabulon.png).\n")
    f.write("// Image: 1 = white, 0 = black. Mask: 1 = transparent.\n")
    f.write('#include "ui/resources/resources.h"\n\nnamespace app {\n\n')
    f.write(c_array("TabulonIconImage", image))
    f.write("\n")
    f.write(c_array("TabulonIconMask", mask))
    f.write("\n}  // namespace app\n")


def png(path):
    raw = b""
    for y in range(N):
        raw += b"\x00"
        for x in range(N):
            p = px[y][x]
            raw += bytes((0, 0, 0, 0)) if p is CLEAR else (bytes((255, 255, 255, 255)) if p == WHITE else bytes((0, 0, 0, 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


png("tabulon.png")
