#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages named as arguments are installed. As root it installs what is
# missing; otherwise it names the one command to run and stops.
set -euo pipefail

missing=()
for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root (a bare Debian has no sudo):" >&2
    echo "    apt-get install -y ${missing[*]}" >&2
    echo "then run the same make command again." >&2
    exit 1
fi
