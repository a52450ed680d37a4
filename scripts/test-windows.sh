#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds core, actions and their tests for Windows and runs them with ctest under Wine, in a
# throwaway Wine prefix. As root the tests run as an unprivileged user (created when missing):
# Wine as root ignores read-only bits, and the read-only and permission rows need them honoured.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows-tests}
jobs=${JOBS:-$(nproc)}
user=pairsift-wine

"$root/scripts/setup-windows.sh"

run_as=()
if [[ $(id -u) -eq 0 ]]; then
    if ! id "$user" >/dev/null 2>&1; then
        useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user"
    fi
    run_as=(runuser -u "$user" --)
    # The tests user must reach the build tree; a checkout under a private home cannot be.
    if ! "${run_as[@]}" test -r "$root" -a -x "$root"; then
        build=/var/tmp/pairsift-test-windows-$(echo "$root" | sha256sum | cut -c1-12)
        echo "The checkout is private to root: building the Windows tests in $build"
    fi
fi

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DPAIRSIFT_BUILD_UI=OFF -DPAIRSIFT_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j "$jobs"

prefix_root=$(mktemp -d /tmp/pairsift-wine-XXXXXX)
cleanup() {
    "${run_as[@]}" env WINEPREFIX="$prefix_root/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix_root"
}
trap cleanup EXIT
if [[ ${#run_as[@]} -gt 0 ]]; then
    chown "$user" "$prefix_root"
    # ctest writes its logs and the test lists it discovers into the build tree.
    chown -R "$user" "$build"
fi

export WINEPREFIX=$prefix_root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=wine
echo "Creating a throwaway Wine prefix in $WINEPREFIX"
"${run_as[@]}" env WINEPREFIX="$WINEPREFIX" "$wine" wineboot --init >/dev/null 2>&1
# Windows lists dot-files as plain files; Wine only does so with this setting.
"${run_as[@]}" env WINEPREFIX="$WINEPREFIX" "$wine" reg add 'HKCU\Software\Wine' \
    /v ShowDotFiles /d Y /f >/dev/null 2>&1
"${run_as[@]}" env WINEPREFIX="$WINEPREFIX" wineserver -w

cd "$build"
"${run_as[@]}" env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all HOME="$prefix_root" \
    ctest --output-on-failure -j "$jobs"
