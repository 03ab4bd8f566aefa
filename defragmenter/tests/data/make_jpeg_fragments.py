#!/usr/bin/env python3
"""Makes the photos that the JPEG reassembly tests cut into pieces, with real encoders, from crops
of the photos of mate-backgrounds:

    cjpeg, jpegtran   libjpeg-turbo-progs: baseline 4:2:0 and 4:4:4, a restart marker after every
                      MCU row, progressive, and a photo with optimized tables as foreign data
    convert           imagemagick: crops, a JFIF photo of its own, a PNG as foreign data
    exiftool          libimage-exiftool-perl: an Exif block of more than 16 KiB with a thumbnail

Run from anywhere; it rewrites the files next to this script and lists them with their sizes and
SHA-256 in jpeg_fragments.txt.
"""

import hashlib
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = "/usr/share/backgrounds/mate/nature"
# The ImageMagick binary itself: a wrapper found first on PATH must not change the bytes.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def crop(photo, geometry):
    """A crop of a photo as a binary PPM."""
    return run([CONVERT, os.path.join(PHOTOS, photo), "-crop", geometry, "+repage", "ppm:-"])


def cjpeg(ppm, *options):
    return run(["cjpeg", *options], stdin=ppm)


def through_file(data, command):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.jpg"), os.path.join(tmp, "out.jpg")
        with open(src, "wb") as f:
            f.write(data)
        run(command(src, dst))
        with open(dst, "rb") as f:
            return f.read()


def main():
    ladybird = crop("LadyBird.jpg", "640x480+1000+500")
    garden = crop("Garden.jpg", "640x480+800+400")
    dune = crop("Dune.jpg", "640x400+500+350")
    meadow = crop("GreenMeadow.jpg", "600x450+600+400")
    aqua = crop("Aqua.jpg", "640x480+700+400")

    files = {}
    files["baseline_420.jpg"] = cjpeg(ladybird, "-quality", "90", "-sample", "2x2")
    files["baseline_444.jpg"] = cjpeg(garden, "-quality", "95", "-sample", "1x1")
    files["restart_420.jpg"] = cjpeg(dune, "-quality", "90", "-sample", "2x2", "-restart", "1")
    files["progressive.jpg"] = through_file(files["baseline_420.jpg"],
                                            lambda src, dst: ["jpegtran", "-progressive", "-outfile", dst, src])
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "im.jpg")
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(meadow)
        run([CONVERT, src, "-quality", "88", out])
        with open(out, "rb") as f:
            files["imagemagick.jpg"] = f.read()
        # a thumbnail big enough to carry the Exif block over a 16 KiB boundary
        thumb = os.path.join(tmp, "thumb.jpg")
        with open(thumb, "wb") as f:
            f.write(cjpeg(crop("Aqua.jpg", "360x270+300+200"), "-quality", "99", "-sample", "1x1"))
        exif_src = os.path.join(tmp, "exif.jpg")
        with open(exif_src, "wb") as f:
            f.write(cjpeg(aqua, "-quality", "90"))
        exif_out = os.path.join(tmp, "exif_out.jpg")
        run(["exiftool", "-q", "-Make=Reassembly", "-Model=Test Camera", "-DateTimeOriginal=2022:07:08 09:10:11",
             "-ThumbnailImage<=" + thumb, "-o", exif_out, exif_src])
        with open(exif_out, "rb") as f:
            files["exif_thumbnail.jpg"] = f.read()
        png = os.path.join(tmp, "other.png")
        run([CONVERT, os.path.join(PHOTOS, "FreshFlower.jpg"), "-crop", "160x120+200+200", "+repage", png])
        with open(png, "rb") as f:
            files["other_type.png"] = f.read()
    files["foreign_optimized.jpg"] = cjpeg(crop("RainDrops.jpg", "800x600+700+500"), "-quality", "85", "-optimize")

    lines = []
    for name, data in sorted(files.items()):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        lines.append("%s\t%d\t%s" % (name, len(data), hashlib.sha256(data).hexdigest()))
    with open(os.path.join(HERE, "jpeg_fragments.txt"), "w") as f:
        f.write("# file\tsize\tsha256 (written by make_jpeg_fragments.py)\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
