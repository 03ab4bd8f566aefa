#!/usr/bin/env bash
# Draws the pictures of the widget tests' OEM (widgets.xml) with ImageMagick: plain state
# pictures in colours the tests probe for, a rounded RGBA button whose corners are fully
# transparent, indicator squares and a two-frame GIF animation. Run it again to remake them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
plain() { # name width height colour
    convert -size "$2x$3" "xc:$4" -strip -define png:exclude-chunks=date,time "PNG24:$1.png"
}

# Push button states, 120 x 40.
plain push.default 120 40 '#205020'
plain push.normal 120 40 '#203060'
plain push.hover 120 40 '#306090'
plain push.pushing 120 40 '#602030'
plain push.disabled 120 40 '#707070'
# Toggle button states, 90 x 30.
plain toggle.upnormal 90 30 '#101060'
plain toggle.uphover 90 30 '#2020a0'
plain toggle.uppushing 90 30 '#3030e0'
plain toggle.downnormal 90 30 '#106010'
plain toggle.downhover 90 30 '#20a020'
plain toggle.downpushing 90 30 '#30e030'
plain toggle.disabled 90 30 '#606060'
# Indicator pictures, 16 x 16.
plain indicator.on 16 16 '#00c000'
plain indicator.off 16 16 '#c00000'

# A rounded button on a fully transparent canvas: its corners have alpha 0.
convert -size 120x40 xc:none -fill '#3366cc' -draw 'roundrectangle 0,0 119,39 14,14' \
    -strip -define png:exclude-chunks=date,time PNG32:push.rounded.png

# Two frames of 16 x 16, red then blue.
convert -size 16x16 xc:'#ff0000' xc:'#0000ff' -set delay 10 -loop 0 animation.gif
