#!/usr/bin/env python3
"""Makes the raster picture fixtures (BMP, PCX, PNG, GIF, PSD) with ImageMagick and records
what ImageMagick's identify says about each in pictures_expected.txt.

Run from this folder: python3 make_picture_samples.py
Needs ImageMagick (convert, identify). Every picture is drawn from a gradient without dates or
comments, so a rerun with the same ImageMagick gives the same bytes.

Columns of pictures_expected.txt: file, type short name (or "declined" for a bitmap with a
newer information header), width, height, bits per pixel, horizontal and vertical pixels per
metre ("-" where the format has none), size in bytes. Width, height, size and resolution are
identify's answers; the bits per pixel are the header's own (bit count, bit depth, or depth x
channels), read here by this script, as identify gives only a depth per channel.
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = ["-depth", "8", "+set", "date:create", "+set", "date:modify", "-strip"]


def gradient(size, colours="red-blue"):
    return ["-size", size, "gradient:" + colours]


# file, convert arguments between the input and the output, output prefix
SAMPLES = [
    ("bmp3_rgb_64x48.bmp", gradient("64x48") + ["-density", "72", "-units", "PixelsPerInch"], "BMP3:"),
    ("bmp3_pal8_32x24.bmp", gradient("32x24") + ["-type", "Palette", "-density", "300",
                                                 "-units", "PixelsPerInch"], "BMP3:"),
    ("bmp2_core_48x32.bmp", gradient("48x32"), "BMP2:"),
    ("bmp5_rgba_32x24.bmp", gradient("32x24", "#ff000080-#0000ffff") + ["-type", "TrueColorAlpha"], "BMP:"),
    ("pcx_rgb_40x30.pcx", gradient("40x30"), "PCX:"),
    ("pcx_pal8_40x30.pcx", gradient("40x30") + ["-type", "Palette"], "PCX:"),
    ("png_rgb8_64x48.png", gradient("64x48"), "PNG24:"),
    ("png_rgb16_32x24.png", ["-size", "32x24", "gradient:red-blue", "-depth", "16"], "PNG48:"),
    ("png_pal_32x24.png", gradient("32x24"), "PNG8:"),
    ("png_gray1_33x17.png", gradient("33x17", "white-black") + ["-monochrome"], "PNG:"),
    ("gif89_64x48.gif", gradient("64x48"), "GIF:"),
    ("gif87_30x20.gif", gradient("30x20"), "GIF87:"),
    ("psd_raw_40x30.psd", gradient("40x30") + ["-compress", "None"], "PSD:"),
    ("psd_rle_40x30.psd", gradient("40x30") + ["-compress", "RLE"], "PSD:"),
]


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def header_bits(name, data):
    if name.startswith("bmp"):
        header_size = struct.unpack_from("<I", data, 14)[0]
        return struct.unpack_from("<H", data, 24 if header_size == 12 else 28)[0]
    if name.startswith("pcx"):
        return data[3] * data[65]
    if name.startswith("png"):
        return data[24]
    if name.startswith("gif"):
        return 24  # the handler's fixed answer: GIF has no single bit depth
    if name.startswith("psd"):
        channels, _, _, depth = struct.unpack_from(">HIIH", data, 12)
        return depth * channels
    raise ValueError(name)


def type_name(name, magick, data):
    if name.startswith("bmp"):
        return "declined" if struct.unpack_from("<I", data, 14)[0] not in (12, 40) else "BMP"
    return {"PCX": "PCX", "PNG": "PNG", "GIF": "GIF", "GIF87": "GIF", "PSD": "PSD"}[magick]


def main():
    lines = ["# file type width height bitsPerPixel hPixelsPerMeter vPixelsPerMeter bytes",
             "# made by make_picture_samples.py; see its head for where each column comes from"]
    for name, arguments, prefix in SAMPLES:
        path = os.path.join(HERE, name)
        run(["convert"] + arguments + BASE + [prefix + path])
        answer = run(["identify", "-format", "%m %w %h %x %y %U %b", path + "[0]"]).split()
        magick, width, height, x, y, units, size = answer
        with open(path, "rb") as f:
            data = f.read()
        assert size == "%dB" % len(data), (name, size, len(data))
        resolution = ["-", "-"]
        if name.startswith("bmp") and struct.unpack_from("<I", data, 14)[0] == 40:
            assert units == "PixelsPerCentimeter", (name, units)
            resolution = [str(round(float(x) * 100)), str(round(float(y) * 100))]
        lines.append(" ".join([name, type_name(name, magick, data), width, height,
                               str(header_bits(name, data))] + resolution + [str(len(data))]))
    with open(os.path.join(HERE, "pictures_expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
