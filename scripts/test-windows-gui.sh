#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the Windows program's real-window test under Wine; the screenshot goes to the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS:-$root/build-windows}
"$root/scripts/setup-windows.sh"
"$root/tests/win/wine_window_test.sh" "$build/dist/pairsift.exe" "$build/main-window-windows.png" \
    "$build/dist/pairsift-windows-x86_64.zip"
