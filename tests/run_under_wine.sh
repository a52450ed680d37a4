#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What ctest runs a cross-built test program with: run_under_wine.sh WINE PROGRAM [ARG...].
#
# Now and then, with many programs starting at once, Wine ends a program at once, before it has
# written a byte (every test program writes a line first thing), with no word of why: CI saw it
# twice in about twenty runs of the Windows tests, each time another test, failed in 0.00 s. Such
# a start, and only such a start, is tried once more, and the log says so with Wine's exit code.
# A program that wrote anything is never run again: its result is the test's result.
set -u
wine=$1
shift

first=$(mktemp)
trap 'rm -f "$first"' EXIT
# Below ctest's own limit, so that a program that hangs still shows what it wrote.
timeout --kill-after=10 280 "$wine" "$@" >"$first" 2>&1
rc=$?
if ((rc != 0)) && [[ ! -s $first ]]; then
    echo "run_under_wine: Wine ended the program with exit code $rc before it wrote anything;" \
        "starting it once more" >&2
    rm -f "$first"
    exec "$wine" "$@"
fi
cat "$first"
exit "$rc"
