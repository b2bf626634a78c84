#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/{form,picture,profile,journal}.

The form seeds wrap the sample forms and a few hand-made records (every extreme of the pointer,
width and height) in the form harness's header; the picture seeds are the sample logo and small
images in the formats Qt reads; the profile seeds are WIN.INI-style texts. Run it again after
the samples change; its output is committed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SAMPLES = os.path.join(ROOT, "samples")


def out(kind, name, data):
    d = os.path.join(HERE, "corpus", kind)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def picture(width, height, planes=1, pattern=0x5A):
    row = (((width + 7) // 8) + 1) // 2 * 2
    bits = bytes((pattern + i * 37) & 0xFF for i in range(row * height))
    planes_byte = 0xF0 | planes if planes != 1 else 0
    head = bytes([0, width & 0xFF, (width >> 8) & 3, height, planes_byte])
    return head + struct.pack("<H", len(bits)), bits


def form_seed(mode, width, height, form, planes=1, sparse=False, flags=0):
    head, bits = picture(width, height, planes)
    head = bytes([mode | (4 if sparse else 0) | flags]) + head[1:]
    return head + bits + form


def record_form(size, P, W, H):
    f = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    def put(at, v):
        if at < size:
            f[at] = v & 0xFF
        if at + 1 < size:
            f[at + 1] = (v >> 8) & 0xFF
    put(264, P)
    if P:
        put(P + 4, W & 0xFFFF)
        put(P + 6, H & 0xFFFF)
    return bytes(f)


def sparse_record(P, W, H, tail=8):
    head = bytearray((i * 7 + 3) & 0xFF for i in range(266))
    head[264:266] = struct.pack("<H", P)
    rec = bytes(4) + struct.pack("<hh", W, H) + bytes(tail - 8 if tail > 8 else 0)
    return bytes(head) + rec[:tail]


def form_seeds():
    tab = os.path.join(SAMPLES, "Tabulon")
    names = []
    for root, _, files in os.walk(tab):
        names += [os.path.join(root, n) for n in sorted(files)]
    for path in names:
        with open(path, "rb") as f:
            form = f.read()
        base = os.path.basename(path).lower().replace(".tbf", "")
        out("form", base + "-paste", form_seed(0, 96, 40, form))
        out("form", base + "-view", form_seed(1, 20, 10, form))
        out("form", base + "-batch-all", form_seed(2, 40, 30, form, flags=0x08))
        out("form", base + "-batch-some", form_seed(3, 17, 5, form, flags=0xA0))
        out("form", base + "-colour", form_seed(0, 16, 16, form, planes=4))
        out("form", base + "-unconverted", form_seed(2, 16, 16, form, planes=0, flags=0x08))
    for n in (0, 200, 264, 265):
        out("form", "short-%d" % n, form_seed(0, 8, 8, record_form(n, 0, 0, 0)))
    f = bytearray(record_form(265, 0, 0, 0))
    f[264] = 200
    out("form", "size-265-pointer", form_seed(0, 8, 8, bytes(f)))
    for P in (1, 264, 265, 300, 65527, 65528, 65535):
        for W, H in ((-32768, 8), (-1, 8), (8, -1), (0, 0), (1, 1), (32767, 1), (20, 32767)):
            name = "record-P%d-W%d-H%d" % (P, W, H)
            out("form", name, form_seed(0, 24, 12, sparse_record(P, W, H), sparse=True))
    out("form", "record-truncated", form_seed(0, 24, 12, sparse_record(4000, 16, 16, tail=6), sparse=True))
    with open(os.path.join(tab, "LETTER.TBF"), "rb") as f:
        letter = f.read()
    out("form", "letter-short-bits", bytes([0, 40, 0, 10, 0xE0]) + struct.pack("<H", 7) + bytes(range(7)) + letter)
    out("form", "overlap-pointer", form_seed(0, 64, 40, record_form(2048, 200, 64, 40)))


def png(width, height, colour_type, depth, rows, palette=None, trns=None):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    body = chunk(b"IHDR", ihdr)
    if palette:
        body += chunk(b"PLTE", palette)
    if trns:
        body += chunk(b"tRNS", trns)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def bmp_mono(width, height, rows, black_first=True):
    stride = ((width + 31) // 32) * 4
    pixels = b"".join(r.ljust(stride, b"\0") for r in reversed(rows))
    table = (b"\0\0\0\0\xff\xff\xff\0") if black_first else (b"\xff\xff\xff\0\0\0\0\0")
    offset = 14 + 40 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    return head + info + table + pixels


def picture_seeds():
    with open(os.path.join(SAMPLES, "logo.png"), "rb") as f:
        out("picture", "sample-logo.png", f.read())
    rows = [bytes([0b10110011, 0b01000000]) for _ in range(3)]
    out("picture", "mono-10x3.png", png(10, 3, 0, 1, rows))
    out("picture", "grey-4x2.png", png(4, 2, 0, 8, [b"\x00\xff\x80\xff", b"\xff\x00\xff\x00"]))
    out("picture", "rgb-2x2.png", png(2, 2, 2, 8, [b"\0\0\0\xff\xff\xff", b"\xff\0\0\0\0\0"]))
    out("picture", "rgba-2x1.png", png(2, 1, 6, 8, [b"\0\0\0\xff\x10\x20\x30\x00"]))
    out("picture", "half-alpha-1x1.png", png(1, 1, 6, 8, [b"\0\0\0\x80"]))
    out("picture", "palette-3x1.png", png(3, 1, 3, 8, [b"\0\1\2"], palette=b"\xff\xff\xff\0\0\0\x12\x34\x56",
                                           trns=b"\xff\xff\x00"))
    out("picture", "zero-width.png", png(0, 1, 0, 1, [b""]))
    out("picture", "mono-8x2.bmp", bmp_mono(8, 2, [b"\xf0", b"\x0f"]))
    out("picture", "mono-inverted-8x2.bmp", bmp_mono(8, 2, [b"\xf0", b"\x0f"], black_first=False))
    out("picture", "p4-9x2.pbm", b"P4\n9 2\n" + b"\x80\x00\x7f\x80")
    out("picture", "p1-3x2.pbm", b"P1\n3 2\n1 0 1\n0 1 0\n")
    out("picture", "p1-packed-9x2.pbm", b"P1\n9 2\n100000001\n011111110\n")
    out("picture", "p1-comments-3x2.pbm", b"P1#a\n3#b\n2\n1#c\n01 0 1#d\n0\n")
    out("picture", "p4-comment-3x2.pbm", b"P4 #a\n3 2#b\n\xa0\x40")
    out("picture", "p2-2x2.pgm", b"P2\n2 2\n255\n0 255\n128 0\n")
    out("picture", "p6-1x1.ppm", b"P6\n1 1\n255\n\xff\x00\x00")
    out("picture", "icon-8x2.xbm", b"#define i_width 8\n#define i_height 2\nstatic char i_bits[] = {0x0f, 0xf0};\n")
    out("picture", "xpm-2x2.xpm", b'/* XPM */\nstatic char *x[] = {"2 2 3 1", "  c None", ". c #000000", "o c #FFFFFF", " .", "o "};\n')
    out("picture", "huge-header.pbm", b"P4\n60000 60000\n\x00")
    # Raw images for the converter (not an image file): format, width, height, colours, data.
    out("picture", "raw-mono", bytes([0, 17, 3, 2, 0, 0, 0, 255, 255, 255, 255, 255]) + bytes(range(40)))
    out("picture", "raw-indexed-out-of-range", bytes([2, 4, 2, 1, 0, 0, 0, 255, 0, 1, 2, 3, 0, 0, 0, 0]))
    out("picture", "raw-argb", bytes([5, 3, 1, 0]) + b"\0\0\0\xff\xff\xff\xff\xff\0\0\0\0")


def profile_seeds():
    texts = {
        "plain.ini": b"[Tabulon]\r\nforms=C:\\FORMS\\\r\nextension=*.tbf\r\n",
        "spaces-case.ini": b"; comment\n[ tabulon ]\n  FORMS  =  forms dir  \nExtension=*.form\n",
        "first-wins.ini": b"[Tabulon]\nforms=one\nforms=two\n[Tabulon]\nforms=three\n",
        "empty-value.ini": b"[Tabulon]\nforms=\nextension=\n",
        "no-section.ini": b"forms=loose\n[Other]\nforms=other\n",
        "comment-mid.ini": b"[Tabulon]\nforms=a;b\n;forms=c\n",
        "binary.ini": b"[Tabulon]\nforms=\x00\xff\xfe\x01\nextension=\x80\x81\x82\x83\x84\x85\x86\n",
        "long.ini": b"[Tabulon]\nforms=" + b"x" * 10000 + b"\n",
        "no-newline.ini": b"[Tabulon]\nforms=last",
        "cr-only.ini": b"[Tabulon]\rforms=cr\r",
    }
    for name, text in texts.items():
        out("profile", name, text)


def journal_seed(flags, picture, forms, end=0, flip=(0, 0), tail=b""):
    """Input of fuzz_journal: flags, picture (width, height, planes), then per form (flags,
    file, position, B, H and size changes, old length), end flags, one byte flipped."""
    data = bytes([flags]) + bytes(picture) + bytes([len(forms)])
    for f in forms:
        data += bytes([f[0], f[1]] + [v & 0xFF for v in f[2:6]] + [f[6]])
    return data + bytes([end, flip[0] & 0xFF, flip[0] >> 8, flip[1]]) + tail


def journal_seeds():
    a, b = (0, 0, 0, 0, 0, 0, 30), (0, 1, 0, 0, 0, 0, 8)
    out("journal", "honest-pasted", journal_seed(1, (20, 8, 0), [a, b]))
    out("journal", "honest-not-pasted", journal_seed(0, (20, 8, 0), [a, b]))
    out("journal", "through-link", journal_seed(1, (20, 8, 0), [(0, 3, 0, 0, 0, 0, 30)]))
    out("journal", "same-old", journal_seed(1, (20, 8, 0), [a, (32, 0, 0, 0, 0, 0, 30), b]))
    out("journal", "no-end", journal_seed(1, (20, 8, 0), [a, b], end=1))
    out("journal", "wrong-count", journal_seed(1, (20, 8, 0), [a], end=2))
    out("journal", "after-end", journal_seed(1, (20, 8, 0), [a], tail=b"\0\1\2"))
    out("journal", "flipped", journal_seed(1, (20, 8, 0), [a, b], flip=(100, 4)))
    out("journal", "other-file", journal_seed(1, (20, 8, 0), [(64, 2, 0, 16, 1, -128, 15)]))
    out("journal", "over-width", journal_seed(1, (20, 8, 0), [(64, 0, -4, 0, 0, 0, 15)]))
    out("journal", "huge-area", journal_seed(1, (20, 8, 0), [(2, 0, 0, 0, 0, 0, 30)]))
    out("journal", "short-old-cut", journal_seed(1, (20, 8, 0), [(0, 0, 0, 0, 0, -100, 3)]))
    out("journal", "gone-relative", journal_seed(1, (20, 8, 0), [(16, 4, 0, 0, 0, 0, 30)]))
    out("journal", "colour", journal_seed(1, (20, 8, 252), [a]))
    raw = bytes([3, 20, 8, 0]) + b"EMBJRNL\x1a\x02\0\0\0" + bytes(40)
    out("journal", "raw-bad-record", raw)


if __name__ == "__main__":
    form_seeds()
    picture_seeds()
    profile_seeds()
    journal_seeds()
