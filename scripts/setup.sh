#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages that building and testing need are installed.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libicu-dev libgtest-dev
    libx11-dev xvfb xdotool x11-utils imagemagick
    at-spi2-core dbus-daemon dbus-bin python3-gi gir1.2-atspi-2.0
    dpkg-dev file desktop-file-utils appstream lintian
    fuse3 libfuse3-dev
    xfsprogs btrfs-progs
)

exec "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
