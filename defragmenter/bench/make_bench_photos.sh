#!/bin/sh
# Writes the photos that jpeg_assembly_bench reads into the folder given (default
# /tmp/kn_jpeg_bench): real photos of mate-backgrounds as they are, and re-encoded by cjpeg in
# 4:2:0 and 4:4:4, with and without a restart marker after every MCU row.
# Needs mate-backgrounds and libjpeg-turbo-progs.
set -eu
out=${1:-/tmp/kn_jpeg_bench}
photos=/usr/share/backgrounds/mate
mkdir -p "$out"
cp "$photos/nature/RainDrops.jpg" "$out/raindrops_original_420.jpg"
cp "$photos/nature/Blinds.jpg" "$out/blinds_original_422.jpg"
cp "$photos/nature/Dune.jpg" "$out/dune_original_422.jpg"
djpeg "$photos/abstract/Elephants_3840x2160.jpg" > "$out/elephants.ppm"
cjpeg -quality 90 -sample 2x2 "$out/elephants.ppm" > "$out/elephants_420.jpg"
cjpeg -quality 90 -sample 1x1 "$out/elephants.ppm" > "$out/elephants_444.jpg"
cjpeg -quality 90 -sample 2x2 -restart 1 "$out/elephants.ppm" > "$out/elephants_420_restart.jpg"
cjpeg -quality 90 -sample 1x1 -restart 1 "$out/elephants.ppm" > "$out/elephants_444_restart.jpg"
rm "$out/elephants.ppm"
ls -l "$out"
