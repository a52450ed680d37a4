#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program on a real window under Wine, by keyboard only: Get Directory on an original
# directory of the Z: drive, Compare Against a second one, Copy the New files into a target, Save
# List of the Different and Same files, Delete the Same files with the confirmation's defaults, then
# Alt+F4. Checked from outside: the windows that come and
# go, the files written (the list files byte for byte), the exit status. Leaves a screenshot of the
# main window with its results. Given the zip as users get it, it then starts the program unpacked
# from it in German: the chooser's caption must be the German one, found beside the program.
#
# It starts its own Xvfb and a throwaway Wine prefix; no window manager is needed.
#
# Usage: wine_window_test.sh PROGRAM.exe SCREENSHOT [ZIP]
set -euo pipefail

prog=${1:?usage: wine_window_test.sh PROGRAM.exe SCREENSHOT [ZIP]}
shot=${2:?usage: wine_window_test.sh PROGRAM.exe SCREENSHOT [ZIP]}
zip=${3:-}

wait_s=60  # Wine's first start in a new prefix builds its font cache

xvfb_pid=
prog_pid=
work=

fail() {
    echo "FAIL: $*" >&2
    if [[ -n $work && -s $work/program.log ]]; then
        echo "--- program output:" >&2
        tail -n 40 "$work/program.log" >&2
    fi
    exit 1
}

cleanup() {
    # Only what this script started, by its id, and the prefix's own wineserver.
    if [[ -n $prog_pid ]] && kill -0 "$prog_pid" 2>/dev/null; then
        kill "$prog_pid" 2>/dev/null || true
        wait "$prog_pid" 2>/dev/null || true
    fi
    if [[ -n $work && -d $work/prefix ]]; then
        WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    [[ -n $work ]] && rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

for tool in Xvfb xdotool import wineserver; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-windows.sh does it)"
done
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine)
[[ -f $prog ]] || fail "no program at $prog"
prog=$(realpath -- "$prog")
shot=$(realpath -m -- "$shot")

work=$(mktemp -d "${TMPDIR:-/tmp}/pairsift-wine-window.XXXXXX")

Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not report a display"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || fail "cannot create a Wine prefix"
# Wine's own fonts in the prefix, or Qt falls back to a host font that looks wrong.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
wineserver -w

# --- The fixture, on the Z: drive (the host's /). Sizes are what matter.
orig=$work/original
second=$work/second
dest=$work/dest
lists=$work/lists
mkdir "$orig" "$second" "$dest" "$lists" "$orig/archive"
put() { printf '%s' "$2" >"$1"; }
put "$orig/readme.txt" 'hello 0123'
put "$second/README.TXT" 'HELLO 4567'
put "$orig/Tax Return 2023.pdf" '%PDF-1.4 tax'
put "$second/Tax Return 2023.pdf" '%PDF-1.4 TAX'
put "$orig/caf"$'\xc3\xa9'".txt" 'menu'  # café.txt against CAFÉ.TXT: the fold is the system's
put "$second/CAF"$'\xc3\x89'".TXT" 'MENU'
put "$orig/notes.txt" 'short'
put "$second/Notes.txt" 'a longer note'
put "$orig/budget.ods" 'budget v2, final'
put "$second/budget.ods" 'budget v1'
put "$orig/annual report.doc" 'the annual report'
put "$orig/holiday.png" 'PNG holiday'
put "$orig/todo.md" '- buy milk'
put "$orig/archive/old.txt" 'in a subdirectory'
put "$second/extra.bin" 'extra'
put "$orig/photo.jpg" 'JFIF the same bytes'  # the one Same file that is a true copy
put "$second/photo.jpg" 'JFIF the same bytes'
put "$dest/todo.md" 'old'
new_names=('annual report.doc' 'holiday.png' 'todo.md')
# Two trees for "Include subfolders": matched by the path below each chosen folder.
tree_orig=$work/treeorig tree_backup=$work/treebackup
mkdir -p "$tree_orig/Photos/2019" "$tree_backup/photos/2019"
put "$tree_orig/Photos/2019/IMG_1.JPG" 'jpeg one'     # a true copy in the backup
put "$tree_backup/photos/2019/img_1.jpg" 'jpeg one'
put "$tree_orig/Photos/2019/IMG_3.JPG" 'jpeg three'   # the same size, other bytes
put "$tree_backup/photos/2019/IMG_3.JPG" 'JPEG THREE'
put "$tree_orig/Photos/IMG_1.JPG" 'jpeg one'          # its name's copy is in another folder

snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
orig_before=$(snapshot "$orig")

# What Windows calls a host path: Z: and backslashes.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
lines() {
    local f
    for f in "$@"; do printf '%s\r\n' "$(winpath "$orig/$f")"; done | LC_ALL=C sort
}
expected_diff=$(lines notes.txt budget.ods | od -An -c)
same_differing=(readme.txt 'Tax Return 2023.pdf' "caf"$'\xc3\xa9'".txt")
expected_same=$(lines "${same_differing[@]}" photo.jpg | od -An -c)

# Wine answers slower than a native window: keys and text go a little slower.
key_delay=80 type_delay=60 settle=0.5
source "$(dirname "${BASH_SOURCE[0]}")/../window_driver.sh"

# --- Start in the fixture's directory: the chooser opens there, on drive Z:.
(cd "$work" && exec "$wine" "$prog") >"$work/program.log" 2>&1 &
prog_pid=$!
main=$(wait_window Pairsift)
focus "$main"

echo "-- 1. Get Directory (Original Files)"
keys Tab Tab Tab space
choose_directory "Choose Directory" original
focus "$main"

# Button 1 kept the focus; Tab reaches button 2, and Enter presses it, as in a dialog.
echo "-- 2. Compare Against"
keys Tab Return
choose_directory "Compare Against Directory" second
focus "$main"
alive || fail "the program ended after Compare Against"

mkdir -p "$(dirname "$shot")"
sleep 0.5
import -window "$main" "$shot" || fail "cannot take the screenshot"
[[ -s $shot ]] || fail "empty screenshot"
echo "   screenshot: $shot"

echo "-- 3. Perform Action: Copy New Files"
keys Tab Tab Up Tab shift+Tab shift+Tab space
choose_directory "Copy New Files To" dest
answer_box "File Compare Action Complete"
focus "$main"
actual_dest=$(ls -A "$dest" | sort)
expected_dest=$(printf '%s\n' "${new_names[@]}" | sort)
[[ $actual_dest == "$expected_dest" ]] ||
    fail "the target holds [$(tr '\n' '|' <<<"$actual_dest")], not the New files"
for name in "${new_names[@]}"; do
    cmp -s "$orig/$name" "$dest/$name" || fail "$dest/$name is not a copy of the original"
done
[[ $(snapshot "$orig") == "$orig_before" ]] || fail "Copy changed the original directory"

echo "-- 3. Perform Action: Save List of Different and Same Files"
keys Tab Down Tab space Tab space Tab space shift+Tab shift+Tab shift+Tab shift+Tab space
answer_input "Save To List File - DifferentFiles.txt" "$(winpath "$lists/DifferentFiles.txt")"
answer_input "Save To List File - SameFiles.txt" "$(winpath "$lists/SameFiles.txt")"
answer_box "File Compare Action Complete"
focus "$main"

# The lines' order is the order of the second directory's listing, which is the host's under
# Wine; everything else is compared byte for byte: UTF-8 names, Z: and '\', CR LF, nothing more.
check_list() {
    local file=$1 expected=$2 what=$3
    [[ -f $file ]] || fail "no list file $file"
    [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] ||
        fail "the $what list does not end with CR LF"
    local written
    written=$(LC_ALL=C sort "$file" | od -An -c)
    if [[ $written != "$expected" ]]; then
        echo "expected $what lines:" >&2
        echo "$expected" >&2
        echo "written:" >&2
        od -c "$file" >&2
        fail "the $what list file is not as expected"
    fi
}
check_list "$lists/DifferentFiles.txt" "$expected_diff" Different
check_list "$lists/SameFiles.txt" "$expected_same" Same
[[ ! -e $lists/NewFiles.txt ]] || fail "a New list was written though New was unchecked"
[[ $(snapshot "$orig") == "$orig_before" ]] || fail "Save List changed the original directory"

# Wine's shell cannot recycle, so the Trash box starts unchecked: the true copy is deleted, not
# kept for want of a bin. The content check (checked) keeps the Same files whose bytes differ.
echo "-- 3. Perform Action: Delete Same Files, as the confirmation proposes"
keys Tab Up Up Up Tab Tab space Tab shift+Tab shift+Tab shift+Tab shift+Tab space
answer_box "Confirm Delete"
answer_box "File Compare Action"
answer_box "File Compare Action Complete"
focus "$main"
[[ ! -e $orig/photo.jpg ]] || fail "the Same file with a true copy was not deleted"
cmp -s "$second/photo.jpg" <(printf '%s' 'JFIF the same bytes') || fail "the copy was touched"
for name in "${same_differing[@]}"; do
    [[ -f $orig/$name ]] || fail "$name was deleted though its contents differ from its copy"
done
[[ -z $(find "$orig" -name '.pairsift-aside*') ]] || fail "Delete left its aside folder behind"
orig_before=$(printf '%s\n' "$orig_before" | grep -v '\./photo\.jpg$')
[[ $(snapshot "$orig") == "$orig_before" ]] || fail "Delete changed another file of the original"

# A tree against its backup, with "Include subfolders" (Alt+S), and the Delete of its Same
# files as chosen above: only the true copy's original goes, from its own folder.
compare_trees treeorig treebackup
echo "-- 3. Perform Action: Delete the tree's Same Files"
keys alt+3
answer_box "Confirm Delete"
answer_box "File Compare Action"
answer_box "File Compare Action Complete"
focus "$main"
[[ ! -e $tree_orig/Photos/2019/IMG_1.JPG ]] || fail "the tree's Same file with a true copy stayed"
[[ -f $tree_orig/Photos/2019/IMG_3.JPG ]] || fail "a tree's file whose bytes differ was deleted"
[[ -f $tree_orig/Photos/IMG_1.JPG ]] || fail "a file matched only by its name was deleted"
cmp -s "$tree_backup/photos/2019/img_1.jpg" <(printf '%s' 'jpeg one') || fail "the copy was touched"
[[ -z $(find "$tree_orig" -name '.pairsift-aside*') ]] || fail "Delete left an aside folder"

echo "-- close with Alt+F4"
focus "$main"
keys alt+F4
for _ in $(seq $((wait_s * 10))); do
    alive || break
    sleep 0.1
done
alive && fail "the program is still running ${wait_s}s after Alt+F4"
status=0
wait "$prog_pid" || status=$?
prog_pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"


if [[ -n $zip ]]; then
    echo "-- in German, unpacked from the zip"
    mkdir -p "$work/unzipped"
    (cd "$work/unzipped" && unzip -q "$zip") || fail "cannot unpack $zip"
    (cd "$work" && LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 exec "$wine" "$work/unzipped/pairsift.exe") \
        >"$work/program.log" 2>&1 &
    prog_pid=$!
    main=$(wait_window Pairsift)
    focus "$main"
    keys Tab Tab Tab space
    # xdotool matches a caption's Latin-1 form: look for its ASCII part, then read it whole.
    id=$(timeout "$wait_s" xdotool search --sync --onlyvisible --name '^Verzeichnis w' 2>/dev/null |
        head -n 1) || true
    [[ -n $id ]] || fail "no German chooser (\"Verzeichnis wählen\") within ${wait_s}s"
    caption=$(xdotool getwindowname "$id")
    [[ $caption == "Verzeichnis wählen" ]] || fail "the chooser's caption is \"$caption\""
    focus "$id"
    keys Escape
    for _ in $(seq $((wait_s * 10))); do
        xdotool search --onlyvisible --name '^Verzeichnis w' >/dev/null 2>&1 || break
        sleep 0.1
    done
    focus "$main"
    sleep 0.5
    import -window "$main" "${shot%.png}-de.png" || fail "cannot take the German screenshot"
    echo "   screenshot: ${shot%.png}-de.png"
    keys ctrl+q
    for _ in $(seq $((wait_s * 10))); do
        alive || break
        sleep 0.1
    done
    alive && fail "the program is still running ${wait_s}s after Ctrl+Q"
    status=0
    wait "$prog_pid" || status=$?
    prog_pid=
    [[ $status -eq 0 ]] || fail "the German program ended with status $status"
fi
echo "PASS"
