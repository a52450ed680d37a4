#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's command line, run as a script would run it: no display, answers on standard
# output and standard error, the exit status. --list must print what the list file would hold,
# byte for byte, also for a name that is not UTF-8.
set -uo pipefail
prog=${1:?usage: command_line_test.sh PROGRAM}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config  # the program's settings: the test's own
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

orig=$work/orig other=$work/other
mkdir -p "$orig" "$other"
printf 'same' >"$orig/same.txt";     printf 'same' >"$other/SAME.TXT"
printf 'diff' >"$orig/diff.txt";     printf 'different' >"$other/diff.txt"
odd=$(printf 'odd\377.txt')
printf 'new' >"$orig/$odd"
# A folder only -r reads, matched by its path below each directory, case ignored at each level.
mkdir -p "$orig/Sub/Deeper" "$other/sub/deeper"
printf 'deep' >"$orig/Sub/Deeper/deep.txt"; printf 'deep' >"$other/sub/deeper/DEEP.txt"

# name | arguments | status | expected standard output (printf format) | text standard error holds
# | platform (an option the program does not know may be one of Qt's, so the window reads it: it
# needs a display)
cases=(
    "help|--help|0||"
    "version|--version|0|Pairsift 0.1\n|"
    "new|--list new ORIG OTHER|0|ORIG/$odd\r\n|"
    "same|--list same ORIG OTHER|0|ORIG/same.txt\r\n|"
    "different|--list=different ORIG OTHER|0|ORIG/diff.txt\r\n|"
    "nul|--list new -0 ORIG OTHER|0|ORIG/$odd\0|"
    "original only|-l new ORIG|0||"
    "tree same|-r --list same ORIG OTHER|0|ORIG/same.txt\r\nORIG/Sub/Deeper/deep.txt\r\n|"
    "tree new|--subfolders --list new ORIG OTHER|0|ORIG/$odd\r\n|"
    "missing directory|--list same ORIG MISSING|1||MISSING\": No such file or directory"
    "unknown class|--list old ORIG|2||--list takes new, same or different"
    "no directory|--list new|2||--list needs the original directory"
    "unknown option|--frobnicate|2||Unknown option 'frobnicate'|offscreen"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name args status want_out want_err platform <<<"$row"
    read -ra argv <<<"$args"
    for i in "${!argv[@]}"; do
        argv[i]=${argv[i]//ORIG/$orig}
        argv[i]=${argv[i]//OTHER/$other}
        argv[i]=${argv[i]//MISSING/$work/missing}
    done
    if [[ -n $platform ]]; then
        QT_QPA_PLATFORM=$platform timeout 20 "$prog" "${argv[@]}" >"$work/out" 2>"$work/err"
    else
        timeout 20 "$prog" "${argv[@]}" >"$work/out" 2>"$work/err"
    fi
    got=$?
    [[ $got == "$status" ]] || fail "$name: exit status $got, expected $status ($(cat "$work/err"))"
    if [[ $name == help ]]; then
        grep -q '^Usage: pairsift \[options\] ORIGINAL \[OTHER...\]' "$work/out" ||
            fail "$name: no usage line in: $(head -3 "$work/out")"
        grep -q -- '--list <CLASS>' "$work/out" || fail "$name: --list is not described"
    elif [[ -n $want_out || $status != 0 ]]; then
        want=${want_out//ORIG/$orig}
        # shellcheck disable=SC2059  # the expectation is a printf format on purpose
        printf -- "$want" >"$work/want"
        cmp -s "$work/out" "$work/want" ||
            fail "$name: standard output differs: $(od -c "$work/out" | head -3)"
    elif [[ $name == "original only" ]]; then
        # Nothing compared: every file is New, in the listing's order; just the count here.
        [[ $(tr -cd '\n' <"$work/out" | wc -c) == 3 ]] || fail "$name: $(od -c "$work/out" | head)"
    fi
    if [[ -n $want_err ]]; then
        want_err=${want_err//MISSING/$work/missing}
        grep -qF -- "$want_err" "$work/err" || fail "$name: standard error lacks '$want_err': $(cat "$work/err")"
    fi
done

# A directory the user may not read is named with the reason (root reads everything).
if [[ $(id -u) != 0 ]]; then
    mkdir "$work/closed" && chmod 000 "$work/closed"
    "$prog" --list new "$work/closed" >/dev/null 2>"$work/err"
    [[ $? == 1 ]] || fail "unreadable: not status 1"
    grep -qF "$work/closed\": Permission denied" "$work/err" || fail "unreadable: $(cat "$work/err")"
    chmod 700 "$work/closed"
fi

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo PASS
