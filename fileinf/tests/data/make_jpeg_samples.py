#!/usr/bin/env python3
"""Makes the JPEG samples of the JPEG parser tests with real encoders and records what
exiftool reads from each of them in jpeg_samples.txt.

Encoders: cjpeg (libjpeg-turbo-progs), convert (imagemagick); Exif written by exiftool
(libimage-exiftool-perl). The MPO sample joins two cjpeg pictures and gives the first an MPF
APP2 segment (MP index IFD with two entries), as stereo cameras write them; exiftool must
read it back as an MPO whose second image lies where the index says.

Run from anywhere; it rewrites the samples and the table next to this script. The output is
deterministic for the tool versions of Debian 12.
"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The ImageMagick binary itself: a wrapper found first on PATH must not change the bytes.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def ppm(width, height, gray=False):
    """A deterministic test picture: gradients and a product pattern, P6 or P5."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            rgb = ((x * 4 + y) % 256, (y * 5 + x) % 256, (x * y) % 256)
            pixels += bytes([sum(rgb) // 3]) if gray else bytes(rgb)
    head = b"P5" if gray else b"P6"
    return head + b"\n%d %d\n255\n" % (width, height) + bytes(pixels)


def cjpeg(width, height, *options, gray=False):
    return run(["cjpeg", *options], stdin=ppm(width, height, gray))


def convert(*args):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.jpg")
        run([CONVERT, *args, out])
        with open(out, "rb") as f:
            return f.read()


def exiftool(data, *args):
    """exiftool's rewrite of the picture with the given tag assignments."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.jpg"), os.path.join(tmp, "out.jpg")
        with open(src, "wb") as f:
            f.write(data)
        run(["exiftool", "-q", *args, "-o", dst, src])
        with open(dst, "rb") as f:
            return f.read()


def exif(data, make, model):
    return exiftool(data, "-Make=" + make, "-Model=" + model, "-DateTimeOriginal=2021:03:04 05:06:07",
                    "-ExposureTime=1/125", "-FNumber=2.8", "-ISO=200")


def segments(data):
    """(position of the 0xFF, code, segment bytes) of the marker segments before the first SOS."""
    pos, found = 2, []
    while data[pos] == 0xFF and data[pos + 1] != 0xDA:
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        found.append((pos, data[pos + 1], data[pos:pos + 2 + length]))
        pos += 2 + length
    return found, pos


def insert_after_app(data, segment):
    """The picture with a segment inserted after its leading APP segments."""
    found, _ = segments(data)
    pos = 2
    for start, code, bytes_ in found:
        if not 0xE0 <= code <= 0xEF:
            break
        pos = start + len(bytes_)
    return data[:pos] + segment + data[pos:]


def app2(payload):
    return b"\xFF\xE2" + struct.pack(">H", len(payload) + 2) + payload


def ifd_entry(tag, type_, count, value):
    return struct.pack(">HHI", tag, type_, count) + value


def mpo(first, second):
    """Two pictures as a multi-picture file: the first gets an MPF index of both."""
    undefined, long_ = 7, 4
    # MP header: TIFF header (8 bytes), then the index IFD (2 + 3 × 12 + 4 bytes), then the
    # two 16-byte MP entries. Offsets count from the start of the TIFF header.
    entries_at = 8 + 2 + 3 * 12 + 4

    def index(second_offset, first_size, second_size):
        body = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 3)
        body += ifd_entry(0xB000, undefined, 4, b"0100")
        body += ifd_entry(0xB001, long_, 1, struct.pack(">I", 2))
        body += ifd_entry(0xB002, undefined, 32, struct.pack(">I", entries_at))
        body += struct.pack(">I", 0)
        body += struct.pack(">IIIHH", 0x20020002, first_size, 0, 0, 0)  # representative, disparity
        body += struct.pack(">IIIHH", 0x00020002, second_size, second_offset, 0, 0)
        return app2(b"MPF\x00" + body)

    # The second picture's own MPF segment: an attribute IFD with its individual number.
    attribute = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 2)
    attribute += ifd_entry(0xB000, undefined, 4, b"0100")
    attribute += ifd_entry(0xB101, long_, 1, struct.pack(">I", 2))
    attribute += struct.pack(">I", 0)
    second = insert_after_app(second, app2(b"MPF\x00" + attribute))

    probe = insert_after_app(first, index(0, 0, 0))
    header_at = probe.index(b"MPF\x00") + 4
    first = insert_after_app(first, index(len(probe) - header_at, len(probe), len(second)))
    return first + second


def exif_thumbnail(data, thumbnail):
    with tempfile.TemporaryDirectory() as tmp:
        thumb = os.path.join(tmp, "thumb.jpg")
        with open(thumb, "wb") as f:
            f.write(thumbnail)
        return exiftool(data, "-ThumbnailImage<=" + thumb)


def without_jfif(data):
    return exiftool(data, "-JFIF:all=")


def samples():
    rgb = cjpeg(64, 48, "-quality", "75")
    out = {
        "cjpeg_rgb_64x48.jpg": rgb,
        # One restart interval per MCU: RST markers all through the scan data.
        "cjpeg_gray_restart_40x30.jpg": cjpeg(40, 30, "-quality", "80", "-restart", "1B", gray=True),
        # Several scans with tables between them.
        "cjpeg_progressive_48x32.jpg": cjpeg(48, 32, "-quality", "70", "-progressive"),
        "im_gradient_80x60.jpg": convert("-size", "80x60", "gradient:red-blue", "-quality", "80"),
        # Adobe APP14 and four components, no JFIF segment.
        "im_cmyk_comment_72x40.jpg": convert("-size", "72x40", "gradient:yellow-navy", "-colorspace", "CMYK",
                                             "-set", "comment", "carved picture", "-quality", "85"),
        "generic_nojfif_64x48.jpg": without_jfif(rgb),
        "exif_jfif_64x48.jpg": exif(rgb, "TestMake", "Test Model 1"),
    }
    # An Exif picture without JFIF whose Exif segment holds a whole JPEG thumbnail (its own
    # SOI and EOI inside the segment).
    thumbnail = cjpeg(16, 12, "-quality", "50")
    out["exif_thumbnail_64x48.jpg"] = exif_thumbnail(exif(without_jfif(rgb), "ThumbMake", "T-100"), thumbnail)
    # Stereo pair: the second picture is smaller, so its frame header must not count.
    left = exif(rgb, "StereoMake", "3D-1")
    right = exif(cjpeg(32, 24, "-quality", "75"), "StereoMake", "3D-1")
    out["mpo_pair_64x48.mpo"] = mpo(left, right)
    return out


def exiftool_facts(path):
    """What exiftool reads: type, frame, and the last JFIF/Exif/MPF segment of the first picture."""
    info = json.loads(run(["exiftool", "-j", "-n", "-G", path]))[0]
    groups = {key.split(":")[0] for key in info}
    if info["File:FileType"] == "MPO":
        kind = "MPO"
    elif "EXIF" in groups:
        kind = "ExifJPEG"
    elif "JFIF" in groups:
        kind = "JFIFJPEG"
    else:
        kind = "GenericJPEG"
    # exiftool -v3 names each segment and dumps its data from the file offset after the length.
    offsets = {"JFIF": 0, "Exif": 0, "MPF": 0}
    verbose = run(["exiftool", "-v3", path]).decode("latin-1").splitlines()
    for line, following in zip(verbose, verbose[1:]):
        segment = re.match(r"JPEG APP([012]) \(", line)
        dump = re.match(r"\s+([0-9a-f]+): ((?:[0-9a-f]{2} )+)", following)
        if not segment or not dump:
            continue
        start = int(dump.group(1), 16) - 4  # back over the marker and the length
        data = bytes.fromhex(dump.group(2))
        for name in offsets:
            if data.startswith(name.encode() + (b"\x00" if name == "MPF" else b"")):
                offsets[name] = start
    fields = [
        os.path.basename(path), kind, info["File:FileSize"], info["File:ImageWidth"], info["File:ImageHeight"],
        info["File:BitsPerSample"] * info["File:ColorComponents"], offsets["JFIF"], offsets["Exif"], offsets["MPF"]
    ]
    if kind == "MPO":
        # The index must put the second picture where the file has it.
        second = json.loads(run(["exiftool", "-j", "-n", "-G1", "-MPImage2:all", path]))[0]
        end = second["MPImage2:MPImageStart"] + second["MPImage2:MPImageLength"]
        if end != info["File:FileSize"]:
            sys.exit("exiftool places the second MPO picture at %d, not at the end" % end)
    return fields


def main():
    table = ["# name\ttype\tsize\twidth\theight\tbitsPerPixel\tjfifOffset\texifOffset\tmpfOffset"]
    for name, data in sorted(samples().items()):
        if len(data) >= 65536:
            sys.exit(name + " is too large for a committed sample")
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(data)
        table.append("\t".join(str(field) for field in exiftool_facts(path)))
    with open(os.path.join(HERE, "jpeg_samples.txt"), "w") as f:
        f.write("# Made by make_jpeg_samples.py; every value as exiftool reads it.\n")
        f.write("\n".join(table) + "\n")


if __name__ == "__main__":
    main()
