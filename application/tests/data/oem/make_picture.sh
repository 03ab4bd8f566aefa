#!/usr/bin/env bash
# The picture of sample.xml: a 4x4 red square drawn with ImageMagick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert -size 4x4 xc:red -strip -define png:exclude-chunks=date,time PNG24:Pictures.Logo.png
