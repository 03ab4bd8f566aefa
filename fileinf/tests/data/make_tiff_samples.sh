#!/usr/bin/env bash
# Makes the TIFF and Exif samples of the TIFF reader tests with independent tools
# (ImageMagick, libtiff's tiffcp, exiftool) and writes what libtiff's tiffdump and exiftool read
# back from them into tiff_samples.txt:
#   dirs <file> <start of the TIFF data> <offset>:<entries> ...   (the main directory chain)
#   exififd <file> <entries>                                       (the Exif directory)
#   value <file> <exiftool tag> <value of exiftool -n>
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 16x8 gradient:red-blue -depth 8 "$work/a.png"
convert "$work/a.png" \( -size 8x4 xc:green \) -compress none im_two_pages.tif
tiffcp -B -c lzw im_two_pages.tif tiffcp_msb_lzw.tif
tiffcp -t -w 16 -l 16 -c none im_two_pages.tif tiffcp_tiled.tif

camera=(-Make="Canon" -Model="Canon EOS 5D" -FNumber=2.8 -ExposureTime=1/125 -ISO=200
    -DateTimeOriginal="2019:05:04 13:14:15" -CreateDate="2019:05:04 13:14:16"
    -ModifyDate="2019:05:05 10:00:00" -FocalLength=50 -Orientation#=6
    -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E)
cp im_two_pages.tif exif_camera.tif
exiftool -q -overwrite_original "${camera[@]}" exif_camera.tif
convert "$work/a.png" -quality 80 exif_camera.jpg
exiftool -q -overwrite_original "${camera[@]}" exif_camera.jpg

# The Exif segment's TIFF data, for tiffdump: after FF D8, APP1 length, "Exif\0\0".
python3 - "$work/exif_blob.tif" <<'PY'
import struct, sys
data = open("exif_camera.jpg", "rb").read()
p = 2
while data[p] == 0xFF and data[p + 1] != 0xE1:
    p += 2 + struct.unpack(">H", data[p + 2:p + 4])[0]
length = struct.unpack(">H", data[p + 2:p + 4])[0]
assert data[p + 4:p + 10] == b"Exif\0\0"
open(sys.argv[1], "wb").write(data[p + 10:p + 2 + length])
open(sys.argv[1] + ".start", "w").write(str(p + 10))
PY

dirs() { # file shown, file dumped, start
    tiffdump "$2" | python3 -c '
import re, sys
out, count = [], None
for line in sys.stdin:
    m = re.match(r"Directory \d+: offset (\d+)", line)
    if m:
        out.append([m.group(1), 0])
    elif out and re.match(r"\S.*\) \S+ \(\d+\) \d+<", line):
        out[-1][1] += 1
print(" ".join("%s:%d" % (o, n) for o, n in out))' | sed "s|^|dirs $1 $3 |"
}

{
    echo "# made by make_tiff_samples.sh from tiffdump and exiftool output"
    for f in im_two_pages.tif tiffcp_msb_lzw.tif tiffcp_tiled.tif exif_camera.tif; do
        dirs "$f" "$f" 0
    done
    dirs exif_camera.jpg "$work/exif_blob.tif" "$(cat "$work/exif_blob.tif.start")"
    for f in exif_camera.tif exif_camera.jpg; do
        exiftool -v2 "$f" | sed -n 's/^[ |]*+ \[ExifIFD directory with \([0-9]*\) entries\]/\1/p' | sed "s|^|exififd $f |"
        for tag in Make Model FNumber ExposureTime ISO DateTimeOriginal ImageWidth ImageHeight; do
            echo "value $f $tag $(exiftool -s3 -n -$tag "$f")"
        done
    done
} > tiff_samples.txt
