#!/usr/bin/env python3
"""Makes the raster picture fixtures (BMP, PCX, PNG, GIF, PSD) with ImageMagick and records
what ImageMagick's identify says about each in pictures_expected.txt.

Run from this folder: python3 make_picture_samples.py
Needs ImageMagick (convert, identify), GIMP (two bitmaps exported headless through Script-Fu)
and ghostscript's sRGB profile. Every picture is drawn from a gradient without dates or
comments, so a rerun with the same ImageMagick gives the same bytes.

Columns of pictures_expected.txt: file, type short name (or "declined" for a bitmap with an
information header of another size than 12, 40, 52, 56, 108 or 124 bytes), width, height, bits per pixel, horizontal and vertical pixels per
metre ("-" where the format has none), size in bytes. Width, height, size and resolution are
identify's answers; the bits per pixel are the header's own (bit count, bit depth, or depth x
channels), read here by this script, as identify gives only a depth per channel (for the
direct-colour version 5 bitmaps the script checks that the bit count is identify's depth times
its channels).
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = ["-depth", "8", "+set", "date:create", "+set", "date:modify", "-strip"]


def gradient(size, colours="red-blue"):
    return ["-size", size, "gradient:" + colours]


# A resolution in the file: without one identify reports its own default instead.
PPI72 = ["-density", "72", "-units", "PixelsPerInch"]

# file, convert arguments between the input and the output, output prefix
SAMPLES = [
    ("bmp3_rgb_64x48.bmp", gradient("64x48") + ["-density", "72", "-units", "PixelsPerInch"], "BMP3:"),
    ("bmp3_pal8_32x24.bmp", gradient("32x24") + ["-type", "Palette", "-density", "300",
                                                 "-units", "PixelsPerInch"], "BMP3:"),
    ("bmp2_core_48x32.bmp", gradient("48x32"), "BMP2:"),
    ("bmp5_rgba_32x24.bmp", gradient("32x24", "#ff000080-#0000ffff") + ["-type", "TrueColorAlpha"]
     + PPI72, "BMP:"),
    ("bmp5_rgb_64x48.bmp", gradient("64x48") + PPI72, "BMP:"),
    ("bmp5_rgb565_40x30.bmp", gradient("40x30") + ["-define", "bmp:subtype=RGB565"] + PPI72, "BMP:"),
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

# Written after the common arguments, which strip profiles: a version 5 bitmap that stores its
# colour profile after the pixels.
PROFILED = [
    ("bmp5_icc_32x24.bmp", gradient("32x24") + PPI72, "BMP:", ["-profile", "/usr/share/color/icc/ghostscript/srgb.icc"]),
]


# GIMP's bitmap export, run headless through Script-Fu: 32 bits with alpha and 16 bits (5-6-5),
# both with colour masks in a 56-byte header. File, size, plasma seed, RGB format of the export.
GIMP_SAMPLES = [
    ("gimp_rgba_40x30.bmp", 40, 30, 42, 4),
    ("gimp_rgb565_40x30.bmp", 40, 30, 42, 0),
]


def gimp_bitmaps():
    commands = []
    for name, width, height, seed, rgb_format in GIMP_SAMPLES:
        path = os.path.join(HERE, name)
        commands.append(
            '(let* ((image (car (gimp-image-new %d %d RGB)))'
            ' (layer (car (gimp-layer-new image %d %d RGBA-IMAGE "plasma" 100 LAYER-MODE-NORMAL))))'
            ' (gimp-image-insert-layer image layer 0 0)'
            ' (plug-in-plasma RUN-NONINTERACTIVE image layer %d 1.0)'
            ' (file-bmp-save2 RUN-NONINTERACTIVE image layer "%s" "%s" 0 1 %d)'
            ' (gimp-image-delete image))' % (width, height, width, height, seed, path, name, rgb_format))
    with tempfile.TemporaryDirectory() as home:
        arguments = ["gimp", "-i", "-d", "-f"]
        for command in commands + ["(gimp-quit 0)"]:
            arguments += ["-b", command]
        subprocess.run(arguments, check=True, capture_output=True, env=dict(os.environ, HOME=home))


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def header_bits(name, data):
    if name.endswith(".bmp"):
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
    if name.endswith(".bmp"):
        return "declined" if struct.unpack_from("<I", data, 14)[0] not in (12, 40, 52, 56, 108, 124) else "BMP"
    return {"PCX": "PCX", "PNG": "PNG", "GIF": "GIF", "GIF87": "GIF", "PSD": "PSD"}[magick]


def main():
    lines = ["# file type width height bitsPerPixel hPixelsPerMeter vPixelsPerMeter bytes",
             "# made by make_picture_samples.py; see its head for where each column comes from"]
    gimp_bitmaps()
    for name, arguments, prefix, *after in SAMPLES + PROFILED + [(g[0], None, None) for g in GIMP_SAMPLES]:
        path = os.path.join(HERE, name)
        if arguments is not None:
            run(["convert"] + arguments + BASE + (after[0] if after else []) + [prefix + path])
        answer = run(["identify", "-format", "%m %w %h %x %y %U %b %z %[channels]", path + "[0]"]).split()
        magick, width, height, x, y, units, size, depth, channels = answer
        with open(path, "rb") as f:
            data = f.read()
        assert size == "%dB" % len(data), (name, size, len(data))
        resolution = ["-", "-"]
        header_size = struct.unpack_from("<I", data, 14)[0]
        if name.endswith(".bmp") and header_size >= 40:
            assert units == "PixelsPerCentimeter", (name, units)
            resolution = [str(round(float(x) * 100)), str(round(float(y) * 100))]
        if name.endswith(".bmp") and header_size >= 40 and "565" not in name and "pal8" not in name:
            # Direct colours: identify's depth per channel times its channels.
            assert header_bits(name, data) == int(depth) * len(channels.replace("srgb", "rgb")), (name, depth, channels)
        lines.append(" ".join([name, type_name(name, magick, data), width, height,
                               str(header_bits(name, data))] + resolution + [str(len(data))]))
    with open(os.path.join(HERE, "pictures_expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
