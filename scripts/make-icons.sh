#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the application icons from assets/pairsift.svg:
#   assets/icons/hicolor/{16x16,32x32,48x48}/apps/pairsift.png  (Linux, full colour with alpha)
#   assets/pairsift.ico  (Windows: 16, 20, 24, 32, 40, 48 and 64 px as 32-bit images with alpha,
#                         and 256 px as a PNG, the sizes the shell asks for at each scale)
# A developer runs this after changing the SVG and commits what it writes; the build only uses the
# results. Needs the Debian packages librsvg2-bin (rsvg-convert renders the SVG) and imagemagick
# (convert packs the .ico, identify checks it).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
svg="$root/assets/pairsift.svg"
ico="$root/assets/pairsift.ico"
sizes=(16 32 48)
ico_sizes=(16 20 24 32 40 48 64 256)

for tool in rsvg-convert convert identify; do
    command -v "$tool" >/dev/null || {
        echo "make-icons: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for s in "${ico_sizes[@]}"; do
    # ImageMagick's own SVG renderer draws thin strokes poorly; librsvg is the reference renderer.
    rsvg-convert --width "$s" --height "$s" --keep-aspect-ratio "$svg" -o "$work/$s.png"
done
for s in "${sizes[@]}"; do
    out="$root/assets/icons/hicolor/${s}x${s}/apps/pairsift.png"
    mkdir -p "$(dirname "$out")"
    # No time stamps, so that re-running the script on an unchanged SVG changes no file.
    convert "$work/$s.png" -strip -define png:exclude-chunks=date,time "PNG32:$out"
done

# Each image keeps its alpha channel, so the .ico writer stores it as a 32-bit image (BGRA, with
# the AND mask from the alpha), and the 256 px one PNG-compressed, as Windows Vista and later read.
args=()
for s in "${ico_sizes[@]}"; do
    args+=("$work/$s.png")
done
convert "${args[@]}" -strip -define png:exclude-chunks=date,time "$ico"

# Check what was written: the icon directory's entries (width and height, 0 meaning 256; bits per
# pixel) in order, and the 256 px image a PNG with an alpha channel (colour type 6).
expected=$(for s in "${ico_sizes[@]}"; do echo "$((s % 256)) $((s % 256)) 32"; done)
count=${#ico_sizes[@]}
actual=$(od -An -tu1 -v -j6 -N$((16 * count)) -w16 "$ico" | awk '{ print $1, $2, $7 + 256 * $8 }')
last=$(od -An -tu4 -v -j$((6 + 16 * (count - 1) + 12)) -N4 "$ico" | tr -d ' ')
png_colour_type=$(od -An -tu1 -v -j$((last + 25)) -N1 "$ico" | tr -d ' ')
if [[ $(od -An -tu2 -v -j4 -N2 "$ico" | tr -d ' ') != "$count" || $actual != "$expected" ||
    $(od -An -c -v -j$((last + 1)) -N3 "$ico" | tr -d ' ') != PNG || $png_colour_type != 6 ]]; then
    echo "make-icons: $ico does not hold the expected images; identify says:" >&2
    identify "$ico" >&2
    exit 1
fi
identify "$ico"
