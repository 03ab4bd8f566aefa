#!/usr/bin/env python3
"""Makes the icon, cursor and metafile fixtures and records what the oracles say about each in
icons_expected.txt.

Run from this folder: python3 make_icon_samples.py
Needs ImageMagick (convert, identify), icoutils (icotool), pstoedit with its EMF driver and
ghostscript, and libwmf-bin (wmf2svg).

- Icons and cursors: icotool and ImageMagick make them from gradient PNGs; identify lists each
  image's size, icotool -l the directory.
- Placeable Windows metafiles: no free tool writes them, so they are built here from the
  format's tables (a placeable header, a metafile header, a rectangle and the end record);
  wmf2svg must read them, and identify -density 96 gives their size in pixels.
- Enhanced metafiles: pstoedit makes one from PostScript; a second, with the 88-byte header of
  the oldest writers, is built here. identify has no EMF reader, so the bounds and the size
  come from the header and the size is checked against the file's length.

Columns of icons_expected.txt: file, type short name, width, height, size in bytes, and where
the values came from.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = ["-depth", "8", "+set", "date:create", "+set", "date:modify", "-strip"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def png(folder, size, colours="red-blue"):
    path = os.path.join(folder, "g%d.png" % size)
    run(["convert", "-size", "%dx%d" % (size, size), "gradient:" + colours] + BASE
        + ["-alpha", "on", "PNG32:" + path])
    return path


def identify_largest(path):
    sizes = [line.split() for line in run(["identify", "-format", "%w %h\n", path]).splitlines()]
    return max(int(w) for w, _ in sizes), max(int(h) for _, h in sizes)


def placeable_wmf(box, units_per_inch):
    records = struct.pack("<IHhhhh", 7, 0x041B, 700, 1400, 20, 40) + struct.pack("<IH", 3, 0)
    words = (18 + len(records)) // 2
    metafile = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, 7, 0)
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, *box, units_per_inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + metafile + records


def enhanced_88(bounds):
    """An EMF with the 88-byte header, a rectangle record and the end record."""
    rectangle = struct.pack("<II4i", 0x2B, 24, 10, 10, 50, 30)
    eof = struct.pack("<IIIII", 0x0E, 20, 0, 0, 20)
    size = 88 + len(rectangle) + len(eof)
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, *bounds, 0, 0, 2540, 1270, 0x464D4520,
                         0x10000, size, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240)
    assert len(header) == 88
    return header + rectangle + eof


def main():
    rows = ["# file type width height bytes source",
            "# made by make_icon_samples.py; see its head for where each column comes from"]
    with tempfile.TemporaryDirectory() as folder:
        g16, g32, g48, g256 = (png(folder, n) for n in (16, 32, 48, 256))
        icons = [
            ("ico_16_32_48.ico", ["icotool", "-c", "-o", None, g16, g32, g48]),
            ("ico_16_png256.ico", ["icotool", "-c", "-o", None, g16, "-r", g256]),
            ("cur_32_hotspot.cur", ["icotool", "-c", "--cursor", "-X", "3", "-Y", "5", "-o", None, g32]),
            ("im_ico_16_48.ico", ["convert", g16, g48, "ICO:" + "%s"]),
        ]
        for name, command in icons:
            path = os.path.join(HERE, name)
            command = [path if part is None else part.replace("%s", path) for part in command]
            run(command)
            width, height = identify_largest(path)
            listing = run(["icotool", "-l", path])
            kind = "CUR" if "--cursor" in listing else "ICO"
            rows.append("%s %s %d %d %d identify,icotool" % (name, kind, width, height, os.path.getsize(path)))

    for name, box, units in [("wmf_placeable_1440.wmf", (0, 0, 1440, 720), 1440),
                             ("wmf_placeable_1000.wmf", (-100, 50, 1134, 617), 1000)]:
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(placeable_wmf(box, units))
        run(["wmf2svg", path])
        w, h, size = run(["identify", "-density", "96", "-format", "%w %h %B", path]).split()
        assert int(size) == os.path.getsize(path)
        rows.append("%s WMF %s %s %s identify-density-96,wmf2svg" % (name, w, h, size))

    with tempfile.TemporaryDirectory() as folder:
        ps = os.path.join(folder, "drawing.ps")
        with open(ps, "w") as f:
            f.write("%!PS\n%%BoundingBox: 0 0 100 50\n"
                    "newpath 10 10 moveto 90 40 lineto stroke\nshowpage\n")
        path = os.path.join(HERE, "emf_pstoedit.emf")
        run(["pstoedit", "-f", "emf", ps, path], cwd=folder)
    path_88 = os.path.join(HERE, "emf_header88_100x50.emf")
    with open(path_88, "wb") as f:
        f.write(enhanced_88((0, 0, 99, 49)))
    for name in ("emf_pstoedit.emf", "emf_header88_100x50.emf"):
        path = os.path.join(HERE, name)
        with open(path, "rb") as f:
            data = f.read()
        left, top, right, bottom = struct.unpack_from("<4i", data, 8)
        size = struct.unpack_from("<I", data, 48)[0]
        assert size == len(data), (name, size, len(data))
        rows.append("%s EMF %d %d %d header" % (name, abs(right - left) + 1, abs(bottom - top) + 1, size))

    with open(os.path.join(HERE, "icons_expected.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
