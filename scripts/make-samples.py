#!/usr/bin/env python3
"""Writes the sample logo and the sample form files under samples/.

    python3 scripts/make-samples.py [OUTDIR]     (default: samples/ next to this script)

Standard library only. The output is deterministic, so running it again reproduces the
committed files byte for byte.

A form file holds at offset 264 a 16-bit little-endian pointer P to its logo record (0: no logo
area). The record: 4 bytes of its own, the signed width W at P + 4, the signed height H at
P + 6, then H rows of B = ceil(W / 8) bytes, most significant bit leftmost, 1 = white. Every
other byte of a sample is filler, as the rest of a real form would be.
"""
import struct
import sys
import zlib
from pathlib import Path

LOGO_W, LOGO_H = 96, 40

# 5 x 7 glyphs, '#' is ink.
GLYPHS = {
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
}


def logo_pixels():
    """The sample logo: a double frame, a diamond emblem, the word LOGO underlined. 1 = ink."""
    ink = [[0] * LOGO_W for _ in range(LOGO_H)]

    def put(x, y):
        if 0 <= x < LOGO_W and 0 <= y < LOGO_H:
            ink[y][x] = 1

    for x in range(LOGO_W):
        for y in (0, 1, LOGO_H - 2, LOGO_H - 1):
            put(x, y)
    for y in range(LOGO_H):
        for x in (0, 1, LOGO_W - 2, LOGO_W - 1):
            put(x, y)
    for x in range(4, LOGO_W - 4):
        put(x, 3)
        put(x, LOGO_H - 4)
    for y in range(4, LOGO_H - 4):
        put(3, y)
        put(LOGO_W - 4, y)
    cx, cy = 20, 20
    for y in range(LOGO_H):
        for x in range(LOGO_W):
            d = abs(x - cx) + abs(y - cy)
            if d <= 12 and not 4 < d <= 7:
                put(x, y)
    left, top, scale = 40, 11, 2
    for i, letter in enumerate("LOGO"):
        for gy, line in enumerate(GLYPHS[letter]):
            for gx, c in enumerate(line):
                if c == "#":
                    for sy in range(scale):
                        for sx in range(scale):
                            put(left + i * 13 + gx * scale + sx, top + gy * scale + sy)
    for x in range(left, left + 4 * 13 - 3):
        put(x, 28)
        put(x, 29)
    return ink


def png_one_bit(ink):
    """A one-bit greyscale PNG: sample value 1 is white, 0 is black."""
    height, width = len(ink), len(ink[0])
    raw = bytearray()
    for row in ink:
        raw.append(0)  # filter: none
        for k in range(0, width, 8):
            byte = 0
            for b in range(8):
                x = k + b
                white = 1 if x >= width or not row[x] else 0
                byte |= white << (7 - b)
            raw.append(byte)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def filler(size, seed):
    """Deterministic bytes standing for the parts of a form this program never touches."""
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return out


def old_logo(width, height):
    """The bits a form holds before any paste: thin diagonal hatching."""
    row_bytes = (width + 7) // 8
    bits = bytearray()
    for y in range(height):
        for k in range(row_bytes):
            byte = 0
            for b in range(8):
                x = k * 8 + b
                white = 0 if (x + y) % 6 == 0 else 1
                byte |= white << (7 - b)
            bits.append(byte)
    return bytes(bits)


def form(name, size, pointer=None, width=0, height=0):
    data = filler(size, sum(name.encode()) * 7919 + size)
    title = ("TABULON FORM " + name.split("/")[-1]).encode()
    data[0:len(title)] = title
    if pointer is None:  # too short to hold a pointer
        return bytes(data)
    data[264:266] = struct.pack("<H", pointer)
    if pointer:
        bits = old_logo(width, height)
        end = pointer + 8 + len(bits)
        assert 266 <= pointer and end <= size, name
        data[pointer:pointer + 4] = struct.pack("<HH", 24, 16)  # where the form draws it
        data[pointer + 4:pointer + 8] = struct.pack("<hh", width, height)
        data[pointer + 8:end] = bits
    return bytes(data)


# name, file size, P, W, H, what pasting the sample logo (96 x 40) gives
FORMS = [
    ("LETTER.TBF", 4096, 1024, 112, 48, "fits with room to spare: \"now has logo.\""),
    ("INVOICE.TBF", 5120, 1536, 64, 48, "narrower than the logo: right side clipped"),
    ("MEMO.TBF", 3584, 700, 120, 32, "shorter than the logo, odd B: bottom clipped"),
    ("LABEL.TBF", 2048, 300, 60, 24, "smaller both ways, W not a multiple of 8: right and bottom clipped"),
    ("PLAIN.TBF", 3072, 0, 0, 0, "pointer 0: \"has no space for a logo.\""),
    ("STUB.TBF", 200, None, 0, 0, "too short to hold a pointer: \"has no space for a logo.\""),
    ("ARCHIVE/ORDER.TBF", 2560, 512, 96, 40, "in a subdirectory; exactly the logo's size"),
]


def describe(name, size, pointer, width, height, effect):
    if pointer:
        where = f"P = {pointer}, W = {width}, H = {height}, B = {(width + 7) // 8}"
    elif pointer == 0:
        where = "no logo area"
    else:
        where = "no pointer"
    return f"- `Tabulon/{name}` ({size} bytes, {where}): {effect}."


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "samples"
    (out / "Tabulon" / "ARCHIVE").mkdir(parents=True, exist_ok=True)
    (out / "logo.png").write_bytes(png_one_bit(logo_pixels()))
    lines = [
        "# Sample files",
        "",
        "Made by `scripts/make-samples.py` (run it again to reproduce them byte for byte).",
        "`make run` copies this folder to a scratch folder and starts the Emblazer there, so the",
        "default forms directory `Tabulon` lists these forms.",
        "",
        f"- `logo.png`: the sample logo, {LOGO_W} x {LOGO_H}, one-bit black and white.",
    ]
    for name, size, pointer, width, height, effect in FORMS:
        (out / "Tabulon" / name).write_bytes(form(name, size, pointer, width, height))
        lines.append(describe(name, size, pointer, width, height, effect))
    lines += ["", "Every byte outside a logo area is filler that a paste must leave as it is.", ""]
    (out / "README.md").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
