#!/bin/sh
# Writes the picture samples of the image tests and their expected pixels, from ImageMagick
# and netpbm (the oracles):
#   sample.{png,jpg,gif,bmp,tif}   one 37 × 23 picture (odd width: rows need padding) per format
#   sample.<ext>.rgb               `convert FILE -depth 8 rgb:-`: the pixels every decoder must give
#   sample.png.16x10.ppm           `pamscale -linear -xsize 16 -ysize 10`: pixel mixing of the sample
#                                  values as they stand, as our scaler does
#   sample.png.11x17.ppm           `pamscale -linear -xsize 11 -ysize 17`
#   big_header.png                 a PNG whose header announces 20000 × 20000 pixels
#   transparent.gif, .rgb          a GIF with a transparent colour; its pixels flattened on white
# Run from anywhere; writes beside itself.
set -eu
cd "$(dirname "$0")"
convert -size 37x23 -seed 7 plasma:fractal -depth 8 source.ppm
convert source.ppm -define png:color-type=2 sample.png
convert source.ppm -quality 90 sample.jpg
convert source.ppm sample.gif
convert source.ppm -type TrueColor BMP3:sample.bmp
convert source.ppm -compress LZW sample.tif
for f in sample.png sample.jpg sample.gif sample.bmp sample.tif; do
    convert "$f" -depth 8 rgb:- > "$f.rgb"
done
pngtopnm sample.png > sample.pnm 2>/dev/null || convert sample.png -depth 8 ppm:sample.pnm
pamscale -linear -xsize 16 -ysize 10 sample.pnm > sample.png.16x10.ppm
pamscale -linear -xsize 11 -ysize 17 sample.pnm > sample.png.11x17.ppm
rm -f source.ppm sample.pnm
convert -size 37x23 xc:none -fill '#c03020' -draw 'circle 18,11 18,2' -fill '#2040a0' -draw 'rectangle 0,0 8,22' \
    transparent.gif
convert transparent.gif -background white -flatten -depth 8 rgb:- > transparent.gif.rgb
# IHDR of 20000 × 20000 (its CRC recomputed), then the rest of a small PNG.
python3 - <<'PY'
import struct, zlib
data = open("sample.png", "rb").read()
ihdr = bytearray(data[12:29])
ihdr[4:12] = struct.pack(">II", 20000, 20000)
crc = struct.pack(">I", zlib.crc32(bytes(ihdr)) & 0xFFFFFFFF)
open("big_header.png", "wb").write(data[:12] + bytes(ihdr) + crc + data[33:])
PY
