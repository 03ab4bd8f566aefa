#!/usr/bin/env python3
"""Builds the PaintShop Pro fixtures and records what exiftool reads from each in
psp_expected.txt.

Run from this folder: python3 make_psp_samples.py
Needs exiftool. No free tool writes PaintShop Pro pictures, so these are built from the
format's tables: the 32-byte signature and the version, then blocks of "~BK" 00, a type and the
block's length (format version 4 and later) or two lengths (version 3), general image
attributes and creator fields of "~FL" 00, a keyword and a length. Each covers one size rule:

- psp_v5_full.pspimage: version 5; attributes, creator fields, a palette block; the file ends
  with its last block.
- psp_v5_zero_block.pspimage: version 5; the walk ends at a block of length 0 (its length and
  the 4 bytes behind it 0), which is followed by bytes that are not part of the picture.
- psp_v3_long_headers.psp: version 3, whose block headers carry two lengths (14 bytes).

exiftool must read every block and field without a warning. Columns of psp_expected.txt, one
file per line, fields separated by tabs: file, size in bytes (where the pictures's blocks end,
from this script), then exiftool's ImageWidth, ImageHeight, BitsPerSample, Title, Artist,
Copyright, Description, CreateDate and ModifyDate (UTC, "-" when absent).
"""
import json
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"Paint Shop Pro Image File\n\x1a" + bytes(5)
CREATED = 1262304000   # 2010-01-01 00:00:00 UTC
MODIFIED = 1300000000  # 2011-03-13 07:06:40 UTC


def block(kind, data, version):
    if version >= 4:
        return b"~BK\0" + struct.pack("<HI", kind, len(data)) + data
    # Version 3: the initial chunk's length, then the block's whole data length.
    return b"~BK\0" + struct.pack("<HII", kind, min(len(data), 46), len(data)) + data


def attributes(width, height, bits, version):
    body = struct.pack("<IIdBHHHIBII H", width, height, 72.0, 1, 0, bits, 1, 0, 0,
                       width * height * bits // 8, 0, 1)
    if version >= 4:
        chunk = struct.pack("<I", 4 + len(body) + 4) + body + bytes(4)
        return chunk
    return body + bytes(46 - len(body))


def field(keyword, data):
    return b"~FL\0" + struct.pack("<HI", keyword, len(data)) + data


def creator(title, artist, copyright, description, created, modified):
    fields = b""
    if title is not None:
        fields += field(0, title.encode())
    if created is not None:
        fields += field(1, struct.pack("<I", created))
    if modified is not None:
        fields += field(2, struct.pack("<I", modified))
    if artist is not None:
        fields += field(3, artist.encode())
    if copyright is not None:
        fields += field(4, copyright.encode())
    if description is not None:
        fields += field(5, description.encode())
    fields += field(6, struct.pack("<I", 1)) + field(7, bytes([0, 0, 5, 0]))
    return fields


def picture(version, blocks):
    return SIGNATURE + struct.pack("<HH", version, 0) + b"".join(blocks)


def samples():
    full = picture(5, [
        block(0, attributes(320, 240, 24, 5), 5),
        block(1, creator("Harbour_at_dusk", "A._Painter", "(c)_2010_A._Painter",
                         "Boats_in_the_evening", CREATED, MODIFIED), 5),
        block(2, struct.pack("<II", 8, 2) + bytes(8), 5),
    ])
    zero = picture(5, [
        block(0, attributes(64, 32, 8, 5), 5),
        block(1, creator("Sketch", None, None, None, 0, MODIFIED), 5),
    ])
    zero_size = len(zero)
    # The 4 bytes behind a block header may hold a second length: here 0, as the block's.
    zero += b"~BK\0" + struct.pack("<HII", 2, 0, 0) + b"not part of the picture"
    v3 = picture(3, [
        block(0, attributes(100, 75, 8, 3), 3),
        block(1, creator("Old_format", "B._Artist", None, None, CREATED, None), 3),
        block(2, bytes(20), 3),
    ])
    return [("psp_v5_full.pspimage", full, len(full)),
            ("psp_v5_zero_block.pspimage", zero, zero_size),
            ("psp_v3_long_headers.psp", v3, len(v3))]


def main():
    lines = ["# file\tbytes\twidth\theight\tbits\ttitle\tartist\tcopyright\tdescription\tcreated\tmodified",
             "# made by make_psp_samples.py; see its head for where each column comes from"]
    tags = ["ImageWidth", "ImageHeight", "BitsPerSample", "Title", "Artist", "Copyright", "Description",
            "CreateDate", "ModifyDate"]
    for name, data, size in samples():
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(data)
        env = dict(os.environ, TZ="UTC")
        out = json.loads(subprocess.run(["exiftool", "-j", "-Warning"] + ["-" + t for t in tags] + [path],
                                        check=True, capture_output=True, text=True, env=env).stdout)[0]
        # The bytes behind the zero-length block are not a block to exiftool: that warning alone
        # is expected.
        warning = out.get("Warning")
        assert warning is None or name == "psp_v5_zero_block.pspimage", (name, warning)
        values = [str(out.get(t, "-")) for t in tags]
        lines.append("\t".join([name, str(size)] + values))
    with open(os.path.join(HERE, "psp_expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
