#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the application icons from assets/pairsift.svg:
#   assets/icons/hicolor/{16x16,32x32,48x48}/apps/pairsift.png  (Linux, full colour with alpha)
#   assets/pairsift.ico  (Windows: 16, 32 and 48 px, each as a 16-colour and a 256-colour image)
# A developer runs this after changing the SVG and commits what it writes; the build only uses the
# results. Needs the Debian packages librsvg2-bin (rsvg-convert renders the SVG) and imagemagick
# (convert quantises and packs the .ico, identify checks it).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
svg="$root/assets/pairsift.svg"
ico="$root/assets/pairsift.ico"
sizes=(16 32 48)

for tool in rsvg-convert convert identify; do
    command -v "$tool" >/dev/null || {
        echo "make-icons: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for s in "${sizes[@]}"; do
    # ImageMagick's own SVG renderer draws thin strokes poorly; librsvg is the reference renderer.
    rsvg-convert --width "$s" --height "$s" --keep-aspect-ratio "$svg" -o "$work/$s.png"
    out="$root/assets/icons/hicolor/${s}x${s}/apps/pairsift.png"
    mkdir -p "$(dirname "$out")"
    # No time stamps, so that re-running the script on an unchanged SVG changes no file.
    convert "$work/$s.png" -strip -define png:exclude-chunks=date,time "PNG32:$out"
done

# Palette icon images have only on/off transparency (the AND mask), so make the edge pixels of
# the antialiased outline either opaque or clear before quantising, instead of letting the
# writer guess. No dithering: the picture is flat colours and dither noise is ugly at 16 px.
# The quantising happens in the same convert run that writes the .ico: a palette image read back
# from a file comes in as full colour and would be written as a 32-bit image.
args=()
for s in "${sizes[@]}"; do
    for colours in 16 256; do
        args+=('(' "$work/$s.png" -channel A -threshold 50% +channel -dither None -colors "$colours" ')')
    done
done
# The .ico writer picks each image's bit depth from its colour count (<= 16: 4-bit, else 8-bit).
convert "${args[@]}" "$ico"

# Check what was written: six images, in order 16/4, 16/8, 32/4, 32/8, 48/4, 48/8.
expected=$'16x16 4\n16x16 8\n32x32 4\n32x32 8\n48x48 4\n48x48 8'
actual=$(identify -format '%wx%h %z\n' "$ico")
if [[ $actual != "$expected" ]]; then
    echo "make-icons: $ico does not hold the six expected images; identify says:" >&2
    identify "$ico" >&2
    exit 1
fi
identify "$ico"
