#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the program for 64-bit Windows against the cached static Qt (built first when
# missing): build-windows/dist/pairsift.exe, self-contained, and a zip of it with its license, a
# short README and its translations.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS:-$root/build-windows}
jobs=${JOBS:-$(nproc)}

"$root/scripts/setup-windows.sh"
qt_prefix=$("$root/scripts/build-qt-windows.sh")

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DPAIRSIFT_BUILD_TESTS=OFF -DPAIRSIFT_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j "$jobs"

dist=$build/dist
mkdir -p "$dist"
x86_64-w64-mingw32-strip -o "$dist/pairsift.exe" "$build/ui/pairsift.exe"

# The zip: the program with its license and a short README, as text files Notepad opens (.txt,
# CRLF line ends), all at its top, so that unpacking it anywhere gives a working folder.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$dist/zip
rm -rf "$stage"
mkdir -p "$stage"
cp "$dist/pairsift.exe" "$stage/"
# The translations, beside the program where it looks for them: its own, and Qt's standard texts
# (the host's Qt is the same version as the cross-built one, whose own translations are not built).
qt_translations=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_TRANSLATIONS)
translations=()
for qm in "$build"/ui/pairsift_*.qm; do
    language=${qm##*/pairsift_}
    language=${language%.qm}
    cp "$qm" "$stage/"
    translations+=("pairsift_$language.qm")
    if [[ -f $qt_translations/qtbase_$language.qm ]]; then
        cp "$qt_translations/qtbase_$language.qm" "$stage/"
        translations+=("qtbase_$language.qm")
    fi
done
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed -e "s/@PROJECT_VERSION@/$version/" -e 's/$/\r/' "$root/assets/README-windows.txt" \
    >"$stage/README.txt"
zip=$dist/pairsift-windows-x86_64.zip
rm -f "$zip"
# -X: no extra Unix attributes; -D: no directory entries. Fixed order: the program first.
(cd "$stage" && zip -q -9 -X -D "$zip" pairsift.exe README.txt LICENSE.txt "${translations[@]}")
rm -rf "$stage"
echo "Built $dist/pairsift.exe ($(stat -c %s "$dist/pairsift.exe") bytes) and $zip"
