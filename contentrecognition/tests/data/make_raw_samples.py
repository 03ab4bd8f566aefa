#!/usr/bin/env python3
"""Makes camera-raw samples field by field, as the cameras lay them out (no free samples of
these formats exist in Debian), and records in raw_samples.txt what the scan must report for
each (content type class, file type), the file's size and SHA-256, and what exiftool reads
from it (FileType, Make, Model) as the check that the layout is the real one:

    canon_crw_<size>.crw    Canon CIFF heap file: raw data, a JPEG picture (cjpeg) and the
                            image properties with the maker's name behind them
    sigma_x3f_<size>.x3f    Foveon X3F: header, image section, property section, directory
    fujifilm_raf_<size>.raf Fujifilm RAF: header, the JPEG preview (cjpeg + exiftool), CFA data
    minolta_mrw_<size>.mrw  Minolta MRW: PRD, TTW (a TIFF block) and WBG blocks, 12-bit raw data

Run from anywhere; it rewrites the samples and the table next to this script.
"""

import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def noise(count, seed):
    """Bytes that stand for sensor data; without 0xFF, so that no marker appears in them."""
    rng = random.Random(seed)
    return bytes(rng.randrange(0, 255) for _ in range(count))


def cjpeg(width, height):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 7) % 256, (y * 9) % 256, ((x + y) * 5) % 256))
    return run(["cjpeg", "-quality", "70"], stdin=b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))


def exiftool(data, suffix, *args):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in" + suffix), os.path.join(tmp, "out" + suffix)
        with open(src, "wb") as f:
            f.write(data)
        run(["exiftool", "-q", *args, "-o", dst, src])
        with open(dst, "rb") as f:
            return f.read()


def crw_heap(values, entries):
    """A CIFF heap: the values, the table (count, 10-byte entries), the table's offset."""
    heap = bytearray(values)
    table = len(heap)
    heap += struct.pack("<H", len(entries))
    for tag, size, position in entries:
        heap += struct.pack("<HII", tag, size, position)
    heap += struct.pack("<I", table)
    return bytes(heap)


def make_crw():
    raw = noise(1200, 1)
    jpeg = cjpeg(16, 16)
    make_model = b"Canon\0Canon EOS 10D\0"
    properties = crw_heap(make_model, [(0x080A, len(make_model), 0)])
    values = raw + jpeg + properties
    root = crw_heap(values, [
        (0x2005, len(raw), 0),
        (0x2007, len(jpeg), len(raw)),
        (0x300A, len(properties), len(raw) + len(jpeg)),
    ])
    return b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<I", 0x00010002) + b"\0" * 8 + root


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def make_x3f():
    columns, rows = 24, 16
    data = bytearray(b"FOVb" + struct.pack("<I", 0x00020002) + b"\0" * 20)
    data += struct.pack("<II", columns, rows)
    data += b"\0" * (232 - len(data))
    image_at = len(data)
    pixels = noise(columns * rows * 2, 2)
    # Image section: version, type, format, columns, rows, bytes per row.
    data += b"SECi" + struct.pack("<IIIIII", 0x00020000, 2, 3, columns, rows, columns * 2) + pixels
    image_length = len(data) - image_at
    properties = [("CAMMANUF", "SIGMA"), ("CAMMODEL", "SIGMA SD14"), ("ISO", "100")]
    characters = bytearray()
    table = bytearray()
    for name, value in properties:
        table += struct.pack("<I", len(characters) // 2)
        characters += utf16z(name)
        table += struct.pack("<I", len(characters) // 2)
        characters += utf16z(value)
    prop_at = len(data)
    data += b"SECp" + struct.pack("<IIIII", 0x00020000, len(properties), 0, 0, len(characters) // 2)
    data += table + characters
    prop_length = len(data) - prop_at
    directory_at = len(data)
    data += b"SECd" + struct.pack("<II", 0x00020000, 2)
    data += struct.pack("<II", image_at, image_length) + b"IMAG"
    data += struct.pack("<II", prop_at, prop_length) + b"PROP"
    data += struct.pack("<I", directory_at)
    return bytes(data)


def make_raf():
    preview = exiftool(cjpeg(24, 16), ".jpg", "-Make=FUJIFILM", "-Model=FinePix S5Pro")
    cfa_header = struct.pack(">I", 2) + struct.pack(">HHI", 0x100, 4, 0x00100018)
    cfa = noise(1024, 3)
    head = bytearray(b"FUJIFILMCCD-RAW 0201FF383501")
    head += b"FinePix S5Pro".ljust(32, b"\0")
    head += b"0100" + b"\0" * 20
    preview_at = 160
    cfa_header_at = preview_at + len(preview)
    cfa_at = cfa_header_at + len(cfa_header)
    head += struct.pack(">IIIIII", preview_at, len(preview), cfa_header_at, len(cfa_header), cfa_at, len(cfa))
    head += b"\0" * (preview_at - len(head))
    return bytes(head) + preview + cfa_header + cfa


def mrw_block(name, body):
    return b"\0" + name + struct.pack(">I", len(body)) + body


def make_mrw():
    rows, columns, bits = 16, 32, 12
    prd = b"21810002" + struct.pack(">HHHHBBBB", rows, columns, rows, columns, bits, bits, 0x59, 0)
    prd += struct.pack(">HH", 0, 1)
    tiff = b"MM\0\x2a" + struct.pack(">I", 8) + struct.pack(">H", 2)
    make, model = b"Minolta\0", b"DiMAGE A2\0"
    tiff += struct.pack(">HHII", 271, 2, len(make), 38) + struct.pack(">HHII", 272, 2, len(model), 38 + len(make))
    tiff += struct.pack(">I", 0) + make + model
    wbg = bytes([0, 0, 0, 0]) + struct.pack(">HHHH", 256, 256, 256, 256)
    blocks = mrw_block(b"PRD", prd) + mrw_block(b"TTW", tiff) + mrw_block(b"WBG", wbg)
    return b"\0MRM" + struct.pack(">I", len(blocks)) + blocks + noise(rows * columns * bits // 8, 4)


def main():
    samples = [
        ("canon_crw_%d.crw", "CanonCRW", "CRW", make_crw()),
        ("sigma_x3f_%d.x3f", "FoveonX3F", "X3F", make_x3f()),
        ("fujifilm_raf_%d.raf", "FujifilmRAF", "RAF", make_raf()),
        ("minolta_mrw_%d.mrw", "MinoltaMRW", "MRW", make_mrw()),
    ]
    for old in os.listdir(HERE):
        if old.split("_")[0] in ("canon", "sigma", "fujifilm", "minolta") and old[-4:] in (".crw", ".x3f", ".raf", ".mrw"):
            os.unlink(os.path.join(HERE, old))
    lines = ["# Made by make_raw_samples.py: what the scan must report, then what exiftool reads",
             "# name\tclass\ttype\tsize\tsha256\texiftool FileType, Make, Model"]
    for pattern, suffix, file_type, data in samples:
        name = pattern % len(data)
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(data)
        oracle = run(["exiftool", "-s3", "-FileType", "-Make", "-Model", path]).decode().strip().split("\n")
        lines.append("\t".join([name, suffix, file_type, str(len(data)), hashlib.sha256(data).hexdigest(),
                                ", ".join(oracle)]))
    with open(os.path.join(HERE, "raw_samples.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
