#!/usr/bin/env python3
"""Makes small camera-raw samples (Canon CRW, Foveon X3F) field by field and writes what
dcraw -i -v and exiftool -n read back from them into raw_samples.txt:
    value <file> <name> <value>
"""
import os
import re
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))


def crw_heap(values, entries):
    heap = bytearray(values)
    directory = len(heap)
    heap += struct.pack("<H", len(entries))
    for tag, size, position in entries:
        heap += struct.pack("<HII", tag, size, position)
    heap += struct.pack("<I", directory)
    return bytes(heap)


def make_crw(path):
    values = bytearray()
    make_model = b"Canon\0Canon EOS 10D\0"
    values += make_model
    shot = [0] * 34
    shot[2] = 192  # ISO 200
    shot[4] = 160  # f/5.66
    shot[5] = 256  # 1/256 s
    shot_at = len(values)
    values += struct.pack("<34H", *shot)
    sensor = [0] * 13
    sensor[1], sensor[2] = 3072, 2048  # sensor width, height
    sensor[5], sensor[6], sensor[7], sensor[8] = 10, 12, 3061, 2059  # borders
    sensor_at = len(values)
    values += struct.pack("<13H", *sensor)
    name = b"CRW_0001.CRW\0"
    name_at = len(values)
    values += name
    # The capture time inside a sub-heap, as cameras store it.
    times = crw_heap(struct.pack("<III", 1234567890, 0, 0), [(0x180E, 12, 0)])
    times_at = len(values)
    values += times
    root = crw_heap(values, [
        (0x080A, len(make_model), 0),
        (0x102A, 68, shot_at),
        (0x1031, 26, sensor_at),
        (0x0816, len(name), name_at),
        (0x300A, len(times), times_at),
    ])
    with open(path, "wb") as out:
        out.write(b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + b"\0" * 12 + root)


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def make_x3f(path):
    data = bytearray(b"FOVb" + struct.pack("<I", 0x00020002) + b"\0" * 20)
    data += struct.pack("<II", 2268, 1512)  # columns, rows
    data += b"\0" * (232 - len(data))
    properties = [("CAMMANUF", "SIGMA"), ("CAMMODEL", "SIGMA SD14"), ("AP_DESC", "5.6"),
                  ("EXPTIME", "4000"), ("ISO", "400"), ("TIME", "1234567890")]
    characters = bytearray()
    table = bytearray()
    for name, value in properties:
        table += struct.pack("<I", len(characters) // 2)
        characters += utf16z(name)
        table += struct.pack("<I", len(characters) // 2)
        characters += utf16z(value)
    prop_at = len(data)
    section = b"SECp" + struct.pack("<IIIII", 0x00020000, len(properties), 0, 0, len(characters) // 2)
    data += section + table + characters
    prop_length = len(data) - prop_at
    directory_at = len(data)
    data += b"SECd" + struct.pack("<II", 0x00020000, 1)
    data += struct.pack("<II", prop_at, prop_length) + b"PROP"
    data += struct.pack("<I", directory_at)
    with open(path, "wb") as out:
        out.write(data)


def run(args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def main():
    os.environ["TZ"] = "UTC"  # dcraw and exiftool show the capture time in local time
    crw = os.path.join(here, "canon_eos10d.crw")
    x3f = os.path.join(here, "sigma_sd14.x3f")
    make_crw(crw)
    make_x3f(x3f)
    lines = ["# made by make_raw_samples.py from dcraw -i -v and exiftool -n output"]
    dcraw = run(["dcraw", "-i", "-v", crw])
    for key in ("Camera", "ISO speed", "Shutter", "Aperture", "Timestamp"):
        m = re.search(r"^%s: (.*)$" % key, dcraw, re.M)
        lines.append("value canon_eos10d.crw dcraw.%s %s" % (key.replace(" ", ""), m.group(1) if m else ""))
    for f in ("canon_eos10d.crw", "sigma_sd14.x3f"):
        for tag in ("Make", "Model", "OriginalFileName", "DateTimeOriginal", "ImageWidth", "ImageHeight",
                    "FNumber", "ExposureTime", "ISO", "SensorLeftBorder", "SensorRightBorder"):
            value = run(["exiftool", "-n", "-s3", "-d", "%Y:%m:%d %H:%M:%S", "-" + tag, os.path.join(here, f)]).strip()
            if value:
                lines.append("value %s %s %s" % (f, tag, value))
    with open(os.path.join(here, "raw_samples.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
