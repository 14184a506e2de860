#!/bin/bash
# Draws the measurement tab's button pictures (48 x 48, transparent, for the dark ribbon) into
# data/. Needs ImageMagick's convert. Run from the repository's root; the pictures are committed.
set -euo pipefail
out=${1:-data}
light='#e8e8e8'
accent='#3d9ee8'
draw() { # file, then convert drawing arguments
    local file=$1
    shift
    convert -size 48x48 xc:none -fill none -strokewidth 3 -stroke "$light" "$@" "PNG32:$out/$file"
}
draw microscope.png -draw "line 18,8 30,30" -draw "line 14,10 22,6" -stroke "$accent" -draw "circle 30,30 34,34" \
    -stroke "$light" -draw "line 10,42 40,42" -draw "line 36,24 36,42" -draw "line 26,36 36,36"
draw appearance.png -stroke "$accent" -draw "circle 24,24 24,8" -stroke "$light" -fill "$light" \
    -draw "circle 18,18 20,20" -draw "circle 30,18 32,20" -draw "circle 18,30 20,32"
draw save.png -draw "rectangle 8,8 40,40" -draw "rectangle 15,8 33,20" -stroke "$accent" -draw "rectangle 15,28 33,40"
draw load.png -draw "polyline 6,14 18,14 22,18 42,18 42,40 6,40 6,14" -stroke "$accent" \
    -draw "line 24,36 24,24" -draw "polyline 18,29 24,23 30,29"
draw csv.png -draw "rectangle 8,6 40,42" -stroke "$accent" -draw "line 8,18 40,18" -draw "line 8,30 40,30" \
    -draw "line 24,6 24,42"
draw select.png -fill "$light" -strokewidth 2 -draw "polygon 12,6 12,38 20,30 26,42 31,40 25,28 36,28"
draw ruler1.png -draw "line 6,40 42,8" -stroke "$accent" -fill "$accent" -draw "circle 6,40 9,40" \
    -draw "circle 42,8 45,8"
draw kruler.png -draw "polyline 6,40 16,14 30,30 42,8" -stroke "$accent" -fill "$accent" \
    -draw "circle 16,14 18,14" -draw "circle 30,30 32,30"
draw polygon.png -draw "polygon 10,38 6,18 24,6 42,16 36,40" -stroke "$accent" -fill "$accent" \
    -draw "circle 24,6 26,6"
draw rectangle.png -draw "rectangle 8,12 40,36" -stroke "$accent" -fill "$accent" -draw "circle 8,12 10,12" \
    -draw "circle 40,36 42,36"
draw circle.png -draw "circle 24,24 24,6" -stroke "$accent" -draw "line 24,24 40,16"
draw angle.png -draw "polyline 40,10 8,40 42,40" -stroke "$accent" -draw "arc 0,22 36,58 -50,0"
draw eraser.png -draw "polygon 8,32 26,12 40,24 24,42 16,42" -stroke "$accent" -draw "line 17,22 31,34" \
    -stroke "$light" -draw "line 24,42 42,42"
draw undo.png -draw "arc 10,12 40,40 -90,90" -draw "line 25,12 16,12" -stroke "$accent" -fill "$accent" \
    -draw "polygon 8,12 18,4 18,20"
draw redo.png -draw "arc 8,12 38,40 90,270" -draw "line 23,12 32,12" -stroke "$accent" -fill "$accent" \
    -draw "polygon 40,12 30,4 30,20"
