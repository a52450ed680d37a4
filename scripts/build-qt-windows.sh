#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a static, widgets-only Qt for 64-bit Windows from Debian's own qt6-base source package,
# once, into a cache folder outside any build tree; later runs reuse it.
# Progress goes to stderr; stdout gets one line, the install prefix
# ($PAIRSIFT_QT_CACHE/<version>-<config hash>), for the caller's CMAKE_PREFIX_PATH.
set -euo pipefail
exec 3>&1 1>&2

root=$(cd "$(dirname "$0")/.." && pwd)
qt_version=6.4.2
deb_version=6.4.2+dfsg-10
# The upstream tarball as Debian ships it; checked again here so a changed mirror cannot slip in.
orig_tar=qt6-base_6.4.2+dfsg.orig.tar.xz
orig_sha256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
jobs=${QT_JOBS:-8}
(( jobs > 8 )) && jobs=8

# The machine's cache for root, the user's own otherwise.
if [[ -n ${PAIRSIFT_QT_CACHE:-} ]]; then
    cache=$PAIRSIFT_QT_CACHE
elif [[ $(id -u) -eq 0 ]]; then
    cache=/var/cache/pairsift-qt
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/pairsift-qt
fi
toolchain=$root/cmake/mingw-w64-x86_64.cmake

configure_args=(
    -release -static -opensource -confirm-license
    -nomake examples -nomake tests
    -qt-host-path /usr -xplatform win32-g++
    -no-dbus -no-icu -no-opengl -no-zstd
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
    -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-vulkan
    # The Debian tarball drops the wintab headers that tablet events need.
    -no-feature-tabletevent
    # Direct2D stays on: the windows platform plugin does not link without it.
)
# A change of version, options or toolchain gives a new folder instead of a stale one.
# The licence line is no part of what the toolchain does.
config_hash=$( (echo "$deb_version"; printf '%s\n' "${configure_args[@]}"
    sed '/SPDX-License-Identifier/d' "$toolchain") | sha256sum | cut -c1-12)
prefix=$cache/$qt_version-$config_hash

if [[ -f $prefix/.complete ]]; then
    echo "Static Qt for Windows: reusing $prefix"
    echo "$prefix" >&3
    exit 0
fi

work=$cache/work-$config_hash
mkdir -p "$work"

# A private apt state folder: the machine's own sources and lists stay untouched.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc"
cat >"$apt_dir/etc/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
    -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State=$apt_dir"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir"
    -o "Dir::Cache::Archives=$apt_dir/archives"
    -o "Debug::NoLocking=1"
)

src_dir=$work/qtbase-everywhere-src-$qt_version
if [[ ! -d $src_dir ]]; then
    if [[ ! -f $work/$orig_tar ]]; then
        echo "Fetching the qt6-base $deb_version source package"
        apt-get "${apt_opts[@]}" -qq update
        # apt checks the signed index against the .dsc and the .dsc against each file.
        (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "qt6-base=$deb_version")
    fi
    echo "$orig_sha256  $work/$orig_tar" | sha256sum --check --quiet
    echo "Unpacking $orig_tar"
    rm -rf "$src_dir.partial"
    mkdir -p "$src_dir.partial"
    tar -xf "$work/$orig_tar" -C "$src_dir.partial" --strip-components=1
    mv "$src_dir.partial" "$src_dir"
fi

build_dir=$work/build
rm -rf "$build_dir"
mkdir -p "$build_dir"
cd "$build_dir"
echo "Configuring static Qt $qt_version for Windows into $prefix"
"$src_dir/configure" -prefix "$prefix" "${configure_args[@]}" -- \
    -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log"; exit 1; }
echo "Building static Qt with $jobs jobs (log: $work/build.log)"
cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
cmake --install . >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
touch "$prefix/.complete"
# The sources stay for a rebuild with other options; the build tree is not needed again.
rm -rf "$build_dir"
echo "Static Qt for Windows: installed in $prefix"
echo "$prefix" >&3
