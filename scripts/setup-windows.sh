#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages that the Windows cross build and its Wine tests need are installed.
# Kept apart from setup.sh so the Linux build never pulls in a cross toolchain or Wine.
set -euo pipefail

packages=(
    cmake ninja-build make pkg-config
    mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 fonts-wine googletest
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n
    dpkg-dev xz-utils zip unzip xvfb xdotool x11-utils imagemagick
)

exec "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
