#!/usr/bin/env bash
# Draws the programs' icons with ImageMagick: a rounded square in each program's colour with a
# sign of its own (a magnifier over a card, a gauge, a film frame). No text, no maker's logo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
png() { convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "${@: -1}"; }

# KN5: a memory card under a magnifying glass.
png -size 64x64 xc:none -fill '#1d3557' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill '#f1faee' -draw 'polygon 14,12 36,12 44,20 44,50 14,50' \
    -fill '#457b9d' -draw 'rectangle 18,16 22,24 rectangle 25,16 29,24 rectangle 32,16 36,24' \
    -fill none -stroke '#e63946' -strokewidth 5 -draw 'circle 40,40 40,28' \
    -strokewidth 6 -draw 'line 48,48 56,56' "PNG32:$here/KN5.png"
# TSL: a gauge.
png -size 64x64 xc:none -fill '#2b2d42' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill none -stroke '#edf2f4' -strokewidth 5 -draw 'arc 12,14 52,54 150,390' \
    -stroke '#ef233c' -strokewidth 4 -draw 'line 32,34 46,22' \
    -stroke none -fill '#edf2f4' -draw 'circle 32,34 32,38' "PNG32:$here/TSL.png"
# rawvex: a film frame.
png -size 64x64 xc:none -fill '#3a5a40' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill '#dad7cd' -draw 'rectangle 12,16 52,48' -fill '#3a5a40' -draw 'rectangle 17,21 47,43' \
    -fill '#dad7cd' -draw 'rectangle 14,12 18,14 rectangle 24,12 28,14 rectangle 34,12 38,14 rectangle 44,12 48,14' \
    "PNG32:$here/rawvex.png"
