#!/usr/bin/env python3
"""Makes the photos and TIFF pictures that the JPEG and TIFF recognizer tests place in their
images, with real encoders, and records in photo_samples.txt what the scan must report for
each (content type class, file type) beside what exiftool reads (FileType) and the file's size
and SHA-256:

    cjpeg, jpegtran   libjpeg-turbo-progs: JFIF baseline, restart intervals, progressive
    convert           imagemagick: JFIF, Adobe CMYK (no JFIF segment), TIFF in both byte orders
    exiftool          libimage-exiftool-perl: Exif segments with a camera model and a thumbnail
    tiffcp            libtiff-tools: a tiled TIFF

Run from anywhere; it rewrites the samples and the table next to this script.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The ImageMagick binary itself: a wrapper found first on PATH must not change the bytes.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def ppm(width, height, gray=False):
    """A deterministic picture: gradients and a product pattern, P6 or P5."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            rgb = ((x * 3 + y * 2) % 256, (y * 5 + x) % 256, (x * y // 3) % 256)
            pixels += bytes([sum(rgb) // 3]) if gray else bytes(rgb)
    head = b"P5" if gray else b"P6"
    return head + b"\n%d %d\n255\n" % (width, height) + bytes(pixels)


def cjpeg(width, height, *options, gray=False):
    return run(["cjpeg", *options], stdin=ppm(width, height, gray))


def through_file(data, suffix, command):
    """command(src, dst) run over the data in a temporary file; the output's bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in" + suffix), os.path.join(tmp, "out" + suffix)
        with open(src, "wb") as f:
            f.write(data)
        run(command(src, dst))
        with open(dst, "rb") as f:
            return f.read()


def convert(source_args, suffix, *options):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out" + suffix)
        run([CONVERT, *source_args, *options, out])
        with open(out, "rb") as f:
            return f.read()


def exiftool(data, *args):
    return through_file(data, ".jpg", lambda src, dst: ["exiftool", "-q", *args, "-o", dst, src])


def camera(data, make, model):
    return exiftool(data, "-Make=" + make, "-Model=" + model, "-DateTimeOriginal=2022:07:08 09:10:11",
                    "-ExposureTime=1/250", "-FNumber=4.0", "-ISO=100")


def with_thumbnail(data, thumbnail):
    with tempfile.TemporaryDirectory() as tmp:
        thumb = os.path.join(tmp, "thumb.jpg")
        with open(thumb, "wb") as f:
            f.write(thumbnail)
        return exiftool(data, "-ThumbnailImage<=" + thumb)


def samples():
    rgb = cjpeg(160, 120, "-quality", "80")
    no_jfif = exiftool(rgb, "-JFIF:all=")
    ppm_file = ppm(48, 32)
    return [
        # name, recognizer class suffix, file type the scan reports, bytes
        ("jfif_cjpeg_160x120.jpg", "JFIFJPEG", "JFIFJPEG", rgb),
        ("jfif_restart_120x90.jpg", "JFIFJPEG", "JFIFJPEG",
         cjpeg(120, 90, "-quality", "85", "-restart", "1B", gray=True)),
        ("jfif_progressive_128x96.jpg", "JFIFJPEG", "JFIFJPEG", cjpeg(128, 96, "-progressive")),
        ("jfif_im_gradient_200x150.jpg", "JFIFJPEG", "JFIFJPEG",
         convert(["-size", "200x150", "gradient:navy-orange"], ".jpg", "-quality", "80")),
        # Adobe APP14 first, four components, no JFIF segment.
        ("generic_im_cmyk_96x64.jpg", "GenericJPEG", "GenericJPEG",
         convert(["-seed", "5", "-size", "96x64", "plasma:fractal"], ".jpg", "-colorspace", "CMYK",
                 "-quality", "70")),
        # Exif first: the camera's own layout.
        ("exif_first_160x120.jpg", "ExifJPEG", "ExifJPEG", camera(no_jfif, "Canon", "Canon EOS 5D")),
        # JFIF directly followed by Exif: the JFIF type leaves it to the Exif type.
        ("exif_after_jfif_160x120.jpg", "ExifJPEG", "ExifJPEG", camera(rgb, "NIKON CORPORATION", "NIKON D70")),
        ("exif_thumbnail_160x120.jpg", "ExifJPEG", "ExifJPEG",
         with_thumbnail(camera(no_jfif, "OLYMPUS IMAGING CORP.", "E-500"), cjpeg(40, 30, "-quality", "60"))),
        ("tiff_im_lsb_48x32.tif", "TaggedImageFileFormat", "TIFF",
         convert([ppm_path(ppm_file)], ".tif", "-compress", "none", "-endian", "LSB")),
        ("tiff_im_msb_zip_96x64.tif", "TaggedImageFileFormat", "TIFF",
         convert([ppm_path(ppm(96, 64))], ".tif", "-compress", "zip", "-endian", "MSB")),
        ("tiff_tiled_64x48.tif", "TaggedImageFileFormat", "TIFF",
         through_file(convert([ppm_path(ppm(64, 48))], ".tif", "-compress", "none"), ".tif",
                      lambda src, dst: ["tiffcp", "-t", "-w", "32", "-l", "32", src, dst])),
    ]


_ppm_paths = []


def ppm_path(data):
    """The picture in a file that lives until the script ends."""
    handle = tempfile.NamedTemporaryFile(suffix=".ppm", delete=False)
    handle.write(data)
    handle.close()
    _ppm_paths.append(handle.name)
    return handle.name


def main():
    lines = ["# Made by make_photo_samples.py: what the scan must report, then exiftool's FileType",
             "# name\tclass\ttype\tsize\tsha256\texiftoolFileType"]
    try:
        for name, suffix, file_type, data in samples():
            path = os.path.join(HERE, name)
            with open(path, "wb") as f:
                f.write(data)
            oracle = run(["exiftool", "-s3", "-FileType", path]).decode().strip()
            lines.append("\t".join([name, suffix, file_type, str(len(data)), hashlib.sha256(data).hexdigest(),
                                    oracle]))
    finally:
        for path in _ppm_paths:
            os.unlink(path)
    with open(os.path.join(HERE, "photo_samples.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
