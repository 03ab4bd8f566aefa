#!/usr/bin/env python3
"""Makes the pictures that the picture scan test places in its image beside the samples of
fileinf/tests/data, where those are smaller than their content type's least size or where a
layout is missing, and records what the oracles say in picture_scan_samples.txt:

    pcx_rgb_96x64.pcx           ImageMagick: a 24-bit PCX of three planes (above 512 bytes)
    bmp3_topdown_64x48.bmp      fileinf's bmp3_rgb_64x48.bmp with its rows stored top-down
                                (negative height); ImageMagick must read the same pixels
    wmf_placeable_polyline.wmf  a placeable metafile with a long polyline; wmf2svg converts it
    psp_v5_palette.pspimage     built like fileinf's PaintShop Pro samples, with a 256-colour
                                palette block; exiftool reads it without a warning

Run it from anywhere; it writes beside itself. Needs ImageMagick (convert, identify, compare),
wmf2svg (libwmf-bin) and exiftool. Columns of picture_scan_samples.txt: file, size in bytes,
identify's format and size ("-" where ImageMagick reads no such file).
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FILEINF = os.path.join(HERE, "..", "..", "..", "fileinf", "tests", "data")
sys.path.insert(0, FILEINF)
import make_psp_samples  # noqa: E402

BASE = ["-depth", "8", "+set", "date:create", "+set", "date:modify", "-strip"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def topdown_bitmap(data):
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    row = (bits * width + 31) // 32 * 4
    rows = [data[offset + i * row: offset + (i + 1) * row] for i in range(height)]
    out = bytearray(data[:offset]) + b"".join(reversed(rows)) + data[offset + height * row:]
    struct.pack_into("<i", out, 22, -height)
    return bytes(out)


def placeable_polyline(points):
    coords = b"".join(struct.pack("<hh", 10 + 3 * i, 10 + (i * 7) % 50) for i in range(points))
    records = (struct.pack("<IHH", 4 + points * 2, 0x0325, points) + coords  # META_POLYLINE
               + struct.pack("<IH", 3, 0))  # META_EOF
    words = (18 + len(records)) // 2
    metafile = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, 4 + points * 2, 0)
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 400, 100, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + metafile + records


def palette_psp():
    psp = make_psp_samples
    palette = struct.pack("<II", 8, 256) + bytes(c for i in range(256) for c in (i, 255 - i, i // 2, 0))
    return psp.picture(5, [
        psp.block(0, psp.attributes(48, 32, 8, 5), 5),
        psp.block(1, psp.creator("Palette", None, None, None, psp.CREATED, psp.MODIFIED), 5),
        psp.block(2, palette, 5),
    ])


def main():
    rows = ["# file bytes format width height",
            "# made by make_picture_scan_samples.py; format and size are identify's, \"-\" where it reads none"]
    with tempfile.TemporaryDirectory() as folder:
        pcx = os.path.join(HERE, "pcx_rgb_96x64.pcx")
        run(["convert", "-size", "96x64", "gradient:red-blue"] + BASE + ["PCX:" + pcx])

        with open(os.path.join(FILEINF, "bmp3_rgb_64x48.bmp"), "rb") as f:
            original = f.read()
        topdown = os.path.join(HERE, "bmp3_topdown_64x48.bmp")
        with open(topdown, "wb") as f:
            f.write(topdown_bitmap(original))
        difference = subprocess.run(["compare", "-metric", "AE", os.path.join(FILEINF, "bmp3_rgb_64x48.bmp"),
                                     topdown, "null:"], capture_output=True, text=True)
        if difference.stderr.strip() != "0":
            sys.exit("the top-down bitmap differs: " + difference.stderr)

        wmf = os.path.join(HERE, "wmf_placeable_polyline.wmf")
        with open(wmf, "wb") as f:
            f.write(placeable_polyline(40))
        run(["wmf2svg", "-o", os.path.join(folder, "out.svg"), wmf])

        psp = os.path.join(HERE, "psp_v5_palette.pspimage")
        with open(psp, "wb") as f:
            f.write(palette_psp())
        out = run(["exiftool", "-s", "-s", "-s", "-Warning", "-ImageWidth", "-ImageHeight", psp]).split()
        if out != ["48", "32"]:
            sys.exit("exiftool reads " + " ".join(out))

        for path in (pcx, topdown, wmf, psp):
            name = os.path.basename(path)
            size = os.path.getsize(path)
            if name.endswith(".pspimage"):
                rows.append("%s %d - %s %s" % (name, size, out[0], out[1]))
                continue
            extra = ["-density", "96"] if name.endswith(".wmf") else []
            fmt, w, h = run(["identify"] + extra + ["-format", "%m %w %h", path]).split()
            rows.append("%s %d %s %s %s" % (name, size, fmt, w, h))
    with open(os.path.join(HERE, "picture_scan_samples.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
