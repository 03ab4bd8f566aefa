#!/usr/bin/env python3
"""Makes the photos with flat areas that the reassembly tests cut into pieces: crops of the photos
of mate-backgrounds whose upper part is painted black (a night sky, a lens cap) or white (an
overexposed sky), encoded by cjpeg with standard and with optimized tables in 4:2:0, 4:2:2 and
4:4:4. With optimized tables a flat area is coded as long runs of zero bytes, whole 16 KiB blocks
of them, which must be read as the photo's own data and never as a gap.

    convert   imagemagick: the crop, the flat area painted over it
    cjpeg     libjpeg-turbo-progs: the encoder

Run from anywhere; it rewrites the files next to this script and lists them with their sizes and
SHA-256 in flat_photos.txt.
"""

import hashlib
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = "/usr/share/backgrounds/mate/nature"
# The ImageMagick binary itself: a wrapper found first on PATH must not change the bytes.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"

# name: photo, size of the picture, height of the photo band at its foot, flat colour, cjpeg options
PHOTOS_MADE = {
    # as the fault was seen: a black upper part, optimized tables, no subsampling
    "flat_black_444_optimized.jpg": ("Storm.jpg", (2400, 2000), 640, "black",
                                     ["-quality", "90", "-sample", "1x1", "-optimize"]),
    "flat_black_420_optimized.jpg": ("Garden.jpg", (3200, 2400), 320, "black",
                                     ["-quality", "85", "-sample", "2x2", "-optimize"]),
    "flat_black_422_standard.jpg": ("Dune.jpg", (1600, 1000), 300, "black",
                                    ["-quality", "90", "-sample", "2x1"]),
    "flat_white_422_optimized.jpg": ("GreenMeadow.jpg", (2800, 2000), 360, "white",
                                     ["-quality", "85", "-sample", "2x1", "-optimize"]),
    "flat_white_444_standard.jpg": ("YellowFlower.jpg", (1600, 1000), 300, "white",
                                    ["-quality", "90", "-sample", "1x1"]),
    # no flat area: photos whose entropy-coded data the standard tables of the others decode too,
    # the data a camera's other photos leave between the pieces of one
    "photo_420_standard.jpg": ("TwoWings.jpg", (1280, 960), 960, "black", ["-quality", "90", "-sample", "2x2"]),
    "photo_420_standard_2.jpg": ("Blinds.jpg", (1280, 960), 960, "black", ["-quality", "85", "-sample", "2x2"]),
    "photo_422_standard.jpg": ("LadyBird.jpg", (1280, 960), 960, "black", ["-quality", "90", "-sample", "2x1"]),
    "photo_444_standard.jpg": ("Aqua.jpg", (1280, 960), 960, "black", ["-quality", "90", "-sample", "1x1"]),
}


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def flat_photo(photo, size, band, colour):
    """A binary PPM: the photo scaled to the width and cut to the band, a flat area above it."""
    width, height = size
    return run([CONVERT, os.path.join(PHOTOS, photo), "-resize", "%dx" % width, "-gravity", "south", "-crop",
                "%dx%d+0+0" % (width, band), "+repage", "-background", colour, "-extent",
                "%dx%d" % (width, height), "ppm:-"])


def main():
    lines = []
    for name, (photo, size, band, colour, options) in sorted(PHOTOS_MADE.items()):
        data = run(["cjpeg", *options], stdin=flat_photo(photo, size, band, colour))
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        lines.append("%s\t%d\t%s" % (name, len(data), hashlib.sha256(data).hexdigest()))
    with open(os.path.join(HERE, "flat_photos.txt"), "w") as f:
        f.write("# file\tsize\tsha256 (written by make_flat_photos.py)\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
