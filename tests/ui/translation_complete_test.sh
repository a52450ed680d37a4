#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every translation holds every text the sources mark for translation: lupdate, run on a copy of
# each .ts, finds no text that is new or left unfinished. A text added or changed in the sources
# fails this until the translation has it (`cmake --build build --target pairsift_lupdate`, then
# translate what it marks unfinished).
#
# Usage: translation_complete_test.sh LUPDATE SOURCE_ROOT TS...
set -euo pipefail

lupdate=${1:?usage: translation_complete_test.sh LUPDATE SOURCE_ROOT TS...}
root=${2:?usage: translation_complete_test.sh LUPDATE SOURCE_ROOT TS...}
shift 2

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

status=0
for ts in "$@"; do
    copy=$work/$(basename "$ts")
    cp -- "$ts" "$copy"
    (cd "$root" && "$lupdate" -silent -locations none -I "$root" "$root/ui" -ts "$copy")
    # An unfinished message: its source, up to the next translation.
    missing=$(awk '/<source>/ { src = $0 } /type="unfinished"/ { print src }' "$copy")
    if [[ -n $missing ]]; then
        echo "FAIL: $(basename "$ts") lacks the translation of:" >&2
        echo "$missing" >&2
        status=1
    fi
done
exit $status
