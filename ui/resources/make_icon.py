#!/usr/bin/env python3
"""Makes the program's own icon "Tabulon" (icon.cpp: 64 x 64 image and mask bits) from the one
source of every icon, emblazer.svg: renders it at 64 px with rsvg-convert (librsvg2-bin) and
turns each pixel into black, white or transparent. The desktop's icons are rendered from the
same SVG at build time. Run from this folder after changing the SVG; commit icon.cpp."""
import struct
import subprocess
import zlib

N = 64


def render(svg):
    return subprocess.run(["rsvg-convert", "-w", str(N), "-h", str(N), svg],
                          check=True, capture_output=True).stdout


def rgba_rows(png):
    """The rows of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (width, height, depth, colour, interlace) == (N, N, 8, 6, 0), header
    raw, stride, rows, prev = zlib.decompress(idat), N * 4, [], bytearray(N * 4)
    for y in range(N):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return rows


WHITE, BLACK, CLEAR = 1, 0, None
rows = rgba_rows(render("emblazer.svg"))
px = [[CLEAR if r[x * 4 + 3] < 128 else (WHITE if sum(r[x * 4:x * 4 + 3]) >= 3 * 128 else BLACK)
       for x in range(N)] for r in rows]


def bits_of(bit):
    out = []
    for y in range(N):
        for bx in range(N // 8):
            v = 0
            for b in range(8):
                if bit(px[y][bx * 8 + b]):
                    v |= 0x80 >> b
            out.append(v)
    return out


def c_array(name, data):
    lines = ["    " + ", ".join("0x%02X" % v for v in data[y * 8:(y + 1) * 8]) + "," for y in range(N)]
    return "const unsigned char %s[IconSize * IconSize / 8] = {\n%s\n};\n" % (name, "\n".join(lines))


with open("icon.cpp", "w") as f:
    f.write("// The icon \"Tabulon\", made by make_icon.py from emblazer.svg.\n")
    f.write("// Image: 1 = white, 0 = black. Mask: 1 = transparent.\n")
    f.write('#include "ui/resources/resources.h"\n\nnamespace app {\n\n')
    f.write(c_array("TabulonIconImage", bits_of(lambda p: p == WHITE or p is CLEAR)))
    f.write("\n")
    f.write(c_array("TabulonIconMask", bits_of(lambda p: p is CLEAR)))
    f.write("\n}  // namespace app\n")
