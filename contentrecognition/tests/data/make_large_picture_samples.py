#!/usr/bin/env python3
"""Records what identify says about the two large pictures that the picture scan test builds in
memory (they are too large to keep here), and makes the small real photo the large JPEG grows
from:

    large_jpeg_row_4096x16.jpg  cjpeg: one row of 4096 x 16 pixels of noise, with a restart
                                interval of one row; exiftool adds an Exif segment. The test
                                repeats its entropy-coded row with restart markers between the
                                copies and sets the frame's height: a valid photo of 4096 x
                                16 x ROWS pixels (over 40 MB)
    (PNG, built by the test)    2600 x 2600 RGB pixels of a fixed pattern in stored deflate
                                blocks, cut into IDAT chunks of 8192 bytes (over 20 MB)

Both are built here exactly as the test builds them; identify reads each and
large_picture_samples.txt keeps its answers with the size and SHA-256, which the test checks
against its own bytes. Needs cjpeg (libjpeg-turbo-progs), exiftool and ImageMagick's identify.
"""

import hashlib
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROW_NAME = "large_jpeg_row_4096x16.jpg"
JPEG_ROWS = 700
PNG_SIDE = 2600
IDAT_SIZE = 8192
IDENTIFY = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def noise(length):
    state = 2463534242
    out = bytearray(length)
    for i in range(length):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out[i] = state & 0xFF
    return bytes(out)


def row_photo(path):
    ppm = b"P6\n4096 16\n255\n" + noise(4096 * 16 * 3)
    with open(path, "wb") as f:
        f.write(run(["cjpeg", "-quality", "90", "-restart", "1"], stdin=ppm))
    run(["exiftool", "-q", "-overwrite_original", "-Make=KN Test", "-Model=Row Camera", path])


def large_jpeg(row, rows):
    """The photo's segments up to its scan, its entropy-coded row `rows` times with RSTn markers
    between the copies, EOI; the frame header's height set to 16 x rows."""
    p = 2
    frame = None
    while True:
        code = row[p + 1]
        length = struct.unpack_from(">H", row, p + 2)[0]
        if 0xC0 <= code <= 0xC2:
            frame = p
        p += 2 + length
        if code == 0xDA:
            break
    assert row[-2:] == b"\xFF\xD9" and frame is not None
    data = row[p:-2]
    assert not any(data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7 for i in range(len(data) - 1))
    head = bytearray(row[:p])
    struct.pack_into(">H", head, frame + 5, 16 * rows)
    out = bytearray(head)
    for i in range(rows):
        out += data
        if i + 1 < rows:
            out += bytes([0xFF, 0xD0 + i % 8])
    return bytes(out) + b"\xFF\xD9"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def large_png(side):
    raw = bytearray()
    for y in range(side):
        raw.append(0)
        raw += bytes(((x * 3) ^ (y * 7) ^ ((x * y) >> 6)) & 0xFF for x in range(side * 3))
    stream = bytearray(b"\x78\x01")
    for start in range(0, len(raw), 65535):
        block = raw[start:start + 65535]
        final = start + 65535 >= len(raw)
        stream += bytes([1 if final else 0]) + struct.pack("<HH", len(block), 0xFFFF ^ len(block)) + block
    stream += struct.pack(">I", zlib.adler32(bytes(raw)))
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
    for start in range(0, len(stream), IDAT_SIZE):
        out += png_chunk(b"IDAT", bytes(stream[start:start + IDAT_SIZE]))
    return out + png_chunk(b"IEND", b"")


def main():
    row_path = os.path.join(HERE, ROW_NAME)
    row_photo(row_path)
    with open(row_path, "rb") as f:
        row = f.read()
    lines = ["# Made by make_large_picture_samples.py: the pictures the scan test builds, with identify's answers",
             "# name\tsize\tsha256\tformat\twidth\theight\tdepth\tchannels"]
    with tempfile.TemporaryDirectory() as folder:
        for name, data in (("large_jpeg", large_jpeg(row, JPEG_ROWS)), ("large_png", large_png(PNG_SIDE))):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            # identify decodes the whole picture; any complaint about the data fails here.
            checked = subprocess.run([IDENTIFY, "-regard-warnings", "-format", "%m %w %h %z %[channels]", path],
                                     capture_output=True, check=True)
            assert not checked.stderr, checked.stderr
            answer = checked.stdout.decode().split()
            lines.append("\t".join([name, str(len(data)), hashlib.sha256(data).hexdigest()] + answer))
    with open(os.path.join(HERE, "large_picture_samples.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
