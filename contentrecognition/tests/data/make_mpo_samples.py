#!/usr/bin/env python3
"""Makes a multi-picture (MPF) photo as stereo cameras write it and records in mpo_samples.txt
what exiftool reads from it:

    mpo_stereo_160x120.mpo  two cjpeg pictures, each with an Exif segment written by exiftool;
                            the first carries an APP2 "MPF" segment whose MP index lists both
                            pictures, and the second picture follows the first directly

exiftool is the oracle: its FileType must be "MPO", its NumberOfImages 2, and the second
picture that it extracts through the index (-MPImage2) must be the bytes appended here.

Run from anywhere; it rewrites the sample and the table next to this script. Needs cjpeg
(libjpeg-turbo-progs) and exiftool (libimage-exiftool-perl).
"""

import hashlib
import json
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "mpo_stereo_160x120.mpo"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def ppm(width, height, shift):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 3 + y * 2 + shift) % 256, (y * 5 + x) % 256, (x * y // 3 + shift) % 256))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def exif_photo(shift, folder):
    path = os.path.join(folder, "eye%d.jpg" % shift)
    with open(path, "wb") as f:
        f.write(run(["cjpeg", "-quality", "90"], stdin=ppm(160, 120, shift)))
    run(["exiftool", "-q", "-overwrite_original", "-Make=KN Test", "-Model=Stereo Eye",
         "-DateTimeOriginal=2024:05:01 10:00:00", path])
    with open(path, "rb") as f:
        return f.read()


def segments_end(jpeg):
    """Offset after the leading application segments (where the MPF segment goes)."""
    p = 2
    while jpeg[p] == 0xFF and 0xE0 <= jpeg[p + 1] <= 0xEF:
        p += 2 + struct.unpack_from(">H", jpeg, p + 2)[0]
    return p


def mpf_segment(first_size, second_size, second_offset):
    """APP2 "MPF": a little-endian MP header with the index IFD (version, number of images,
    entries) and the two 16-byte entries."""
    entries_offset = 8 + 2 + 3 * 12 + 4
    ifd = struct.pack("<H", 3)
    ifd += struct.pack("<HHI4s", 0xB000, 7, 4, b"0100")
    ifd += struct.pack("<HHII", 0xB001, 4, 1, 2)
    ifd += struct.pack("<HHII", 0xB002, 7, 32, entries_offset)
    ifd += struct.pack("<I", 0)
    entries = struct.pack("<IIIHH", 0x20020002, first_size, 0, 0, 0)
    entries += struct.pack("<IIIHH", 0x00020002, second_size, second_offset, 0, 0)
    body = b"MPF\0" + b"II*\0" + struct.pack("<I", 8) + ifd + entries
    return b"\xFF\xE2" + struct.pack(">H", len(body) + 2) + body


def main():
    with tempfile.TemporaryDirectory() as folder:
        left, right = exif_photo(0, folder), exif_photo(40, folder)
        at = segments_end(left)
        segment_length = len(mpf_segment(0, 0, 0))
        first_size = len(left) + segment_length
        header = at + 8  # the MP header follows the marker, length and "MPF\0"
        segment = mpf_segment(first_size, len(right), first_size - header)
        photo = left[:at] + segment + left[at:] + right
        path = os.path.join(HERE, NAME)
        with open(path, "wb") as f:
            f.write(photo)

        info = json.loads(run(["exiftool", "-j", "-G", "-FileType", "-MPF:NumberOfImages",
                               "-MPF:MPImageStart", "-MPF:MPImageLength", path]))[0]
        assert info["File:FileType"] == "MPO", info
        assert info["MPF:NumberOfImages"] == 2, info
        second = run(["exiftool", "-b", "-MPImage2", path])
        assert second == right, "exiftool's second picture differs"

    lines = ["# Made by make_mpo_samples.py: name, size, sha256, then exiftool's answers",
             "# name\tsize\tsha256\texiftoolFileType\tnumberOfImages\tsecondStart\tsecondLength",
             "\t".join([NAME, str(len(photo)), hashlib.sha256(photo).hexdigest(), info["File:FileType"],
                        str(info["MPF:NumberOfImages"]), str(first_size), str(len(right))])]
    with open(os.path.join(HERE, "mpo_samples.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
