#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The road of one typical use, on a real X window and by keyboard only: Get Directory on an original
# directory, Compare Against a second one, Copy the New files into a target, Save List of the
# Different and Same files, then close the main window with its close box. Everything is checked
# from outside the program: the windows that appear and go, the files it writes, its exit status.
#
# It starts its own Xvfb, so it needs no display and no window manager. With a session bus and the
# AT-SPI bus of its own, it also walks the chooser and the main window as a screen reader sees them
# (atspi_walk.py); where those cannot start, that walk is skipped and says why. Without a window
# manager nothing else gives a window the keyboard focus: the program must take it at start and
# back after each dialog, and the test checks that it does.
#
# Usage: real_window_test.sh PROGRAM CLOSE_HELPER SCREENSHOT
#   PROGRAM       the built program
#   CLOSE_HELPER  sends WM_DELETE_WINDOW to a window, as a close box does (x_close_window)
#   SCREENSHOT    where to write the picture of the main window with its results
set -euo pipefail

prog=${1:?usage: real_window_test.sh PROGRAM CLOSE_HELPER SCREENSHOT}
closer=${2:?usage: real_window_test.sh PROGRAM CLOSE_HELPER SCREENSHOT}
shot=${3:?usage: real_window_test.sh PROGRAM CLOSE_HELPER SCREENSHOT}

wait_s=20  # the longest a window may take to come or go before the test gives up

xvfb_pid=
prog_pid=
dbus_pid=
atspi_pid=
work=

fail() {
    echo "FAIL: $*" >&2
    if [[ -n $work && -s $work/program.log ]]; then
        echo "--- program output:" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

cleanup() {
    # Only what this script started, by its id.
    if [[ -n $prog_pid ]] && kill -0 "$prog_pid" 2>/dev/null; then
        kill "$prog_pid" 2>/dev/null || true
        wait "$prog_pid" 2>/dev/null || true
    fi
    for pid in "$atspi_pid" "$dbus_pid"; do
        if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [[ -n $xvfb_pid ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    [[ -n $work ]] && rm -rf -- "$work"
}
trap cleanup EXIT
# A test runner that gives up on us sends TERM: still stop our Xvfb and remove the fixture.
trap 'exit 143' TERM
trap 'exit 130' INT

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[[ -x $prog ]] || fail "no program at $prog"
[[ -x $closer ]] || fail "no close helper at $closer"
# The program runs from the fixture's directory: the paths given must not depend on ours.
prog=$(realpath -- "$prog")
closer=$(realpath -- "$closer")
shot=$(realpath -m -- "$shot")

work=$(mktemp -d "${TMPDIR:-/tmp}/pairsift-window.XXXXXX")

# --- A display of our own: Xvfb picks a free number and writes it once it accepts clients.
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
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Remembered places and choices of the test's own, never the user's.
export XDG_CONFIG_HOME=$work/config

# --- A session bus and an accessibility bus of our own, for the screen reader's view.
walker=$(dirname "${BASH_SOURCE[0]}")/atspi_walk.py
bus_launcher=/usr/libexec/at-spi-bus-launcher
atspi_skip=
if ! command -v dbus-daemon >/dev/null; then
    atspi_skip="dbus-daemon is not installed"
elif [[ ! -x $bus_launcher ]]; then
    atspi_skip="$bus_launcher is not installed (at-spi2-core)"
elif ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    atspi_skip="no AT-SPI for Python (gir1.2-atspi-2.0, python3-gi)"
else
    dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" \
        >"$work/dbus.log" 2>&1 &
    dbus_pid=$!
    for _ in $(seq 50); do
        [[ -s $work/bus ]] && break
        sleep 0.1
    done
    if [[ -s $work/bus ]]; then
        export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
        "$bus_launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
        atspi_pid=$!
        # Qt exposes its tree once the accessibility bus is registered on the session bus.
        for _ in $(seq 50); do
            dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
            sleep 0.1
        done
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 || atspi_skip="the AT-SPI bus did not start"
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    else
        atspi_skip="the session bus did not start: $(cat "$work/dbus.log")"
    fi
fi
[[ -z $atspi_skip ]] || echo "SKIP the AT-SPI walk: $atspi_skip"

# Prints the tree of the program's windows as AT-SPI has it and checks it (see atspi_walk.py).
atspi_walk() {
    [[ -z $atspi_skip ]] || return 0
    sleep 0.3  # let the accessible tree follow what was just shown
    echo "   AT-SPI tree ($1):"
    /usr/bin/python3 "$walker" "$prog_pid" "$1" | sed 's/^/     /'
    local status=${PIPESTATUS[0]}
    [[ $status -eq 0 ]] || fail "the $1 window as a screen reader hears it (above)"
}

# --- The fixture. Sizes are what matter; contents differ where sizes agree, since only sizes count.
orig=$work/original
second=$work/second
dest=$work/dest
lists=$work/lists
mkdir "$orig" "$second" "$dest" "$lists" "$orig/archive"

put() { printf '%s' "$2" >"$1"; }
# Same Size: the same name, case ignored, with the same size.
put "$orig/readme.txt" 'hello 0123'
put "$second/README.TXT" 'HELLO 4567'
put "$orig/Tax Return 2023.pdf" '%PDF-1.4 tax'
put "$second/Tax Return 2023.pdf" '%PDF-1.4 TAX'
# Different Size.
put "$orig/notes.txt" 'short'
put "$second/Notes.txt" 'a longer note'
put "$orig/budget.ods" 'budget v2, final'
put "$second/budget.ods" 'budget v1'
# New: only in the original.
put "$orig/annual report.doc" 'the annual report'
put "$orig/holiday.png" 'PNG holiday'
put "$orig/todo.md" '- buy milk'
# Not plain files of the original: never listed, never copied.
put "$orig/.hidden" 'hidden'
put "$orig/archive/old.txt" 'in a subdirectory'
# Only in the second directory: it changes nothing.
put "$second/extra.bin" 'extra'
# An older todo.md in the target: the copy must replace it.
put "$dest/todo.md" 'old'

new_names=('annual report.doc' 'holiday.png' 'todo.md')

# Two trees for "Include subfolders": files are matched by their path below each chosen folder.
tree_orig=$work/treeorig tree_backup=$work/treebackup
mkdir -p "$tree_orig/Photos/2019" "$tree_orig/Docs" "$tree_backup/photos/2019" "$tree_backup/Docs"
put "$tree_orig/Photos/2019/IMG_1.JPG" 'jpeg one'
put "$tree_backup/photos/2019/img_1.jpg" 'JPEG ONE'        # Same Size, by another case
put "$tree_orig/Photos/2019/IMG_2.JPG" 'jpeg two'
put "$tree_backup/photos/2019/IMG_2.JPG" 'jpeg two, edited' # Different Size
put "$tree_orig/Docs/plan.txt" 'the plan'                  # New: no such path in the backup
put "$tree_backup/plan.txt" 'the plan'                     # the same name, another folder

snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
orig_before=$(snapshot "$orig")

# The order the Same and Different sets hold their records: after one comparison, the order in
# which the second directory's listing returned the matching names.
upper() { printf '%s' "$1" | tr '[:lower:]' '[:upper:]'; }
expected_same=
expected_diff=
while IFS= read -r other; do
    [[ -f $second/$other && $other != .* ]] || continue
    for f in "$orig"/*; do
        [[ -f $f ]] || continue
        name=${f##*/}
        [[ $(upper "$name") == "$(upper "$other")" ]] || continue
        if [[ $(stat -c %s "$f") == "$(stat -c %s "$second/$other")" ]]; then
            expected_same+="$f"$'\r\n'
        else
            expected_diff+="$f"$'\r\n'
        fi
    done
done < <(ls -U -A "$second")

# --- The helpers that drive the program by keyboard.
focus_taken_back=1
source "$(dirname "${BASH_SOURCE[0]}")/../window_driver.sh"

# --- Start, with the working directory at the fixture so that the chooser opens there.
(cd "$work" && exec "$prog") >"$work/program.log" 2>&1 &
prog_pid=$!
main=$(wait_window Pairsift)
focus "$main"

# Step 1: focus starts in the New list; Tab three times reaches button 1.
echo "-- 1. Get Directory (Original Files)"
keys Tab Tab Tab space
focus "$(wait_window "Choose Directory")"
atspi_walk chooser
choose_directory "Choose Directory" original
focus "$main"

# Step 2: button 1 kept the focus; Tab reaches button 2, now enabled, and Enter presses it.
echo "-- 2. Compare Against"
keys Tab Return
choose_directory "Compare Against Directory" second
focus "$main"
alive || fail "the program ended after Compare Against"

focus "$main"
atspi_walk main

mkdir -p "$(dirname "$shot")"
sleep 0.3  # let the lists repaint before the picture
import -window "$main" "$shot" || fail "cannot take the screenshot"
[[ -s $shot ]] || fail "empty screenshot"
echo "   screenshot: $shot"

# Step 3, Copy New Files: Tab to button 3, Tab into the option group at "Save List", Up to
# "Copy", Tab to "New Files" (checked at start); back with Shift+Tab to button 3.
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

# Step 3 again, Save List of Different and Same: from button 3, Tab to "Copy", Down to
# "Save List", Tab to "New Files" and uncheck it, Tab and check "Different Files" and "Same Files";
# back to button 3 with four Shift+Tabs.
echo "-- 3. Perform Action: Save List of Different and Same Files"
keys Tab Down Tab space Tab space Tab space shift+Tab shift+Tab shift+Tab shift+Tab space
answer_input "Save To List File - DifferentFiles.txt" "$lists/DifferentFiles.txt"
answer_input "Save To List File - SameFiles.txt" "$lists/SameFiles.txt"
answer_box "File Compare Action Complete"
focus "$main"

check_list() {
    local file=$1 expected=$2 what=$3
    [[ -f $file ]] || fail "no list file $file"
    if ! cmp -s "$file" <(printf '%s' "$expected"); then
        echo "expected $what list:" >&2
        printf '%s' "$expected" | od -c >&2
        echo "written:" >&2
        od -c "$file" >&2
        fail "the $what list file is not as expected"
    fi
}
check_list "$lists/DifferentFiles.txt" "$expected_diff" Different
check_list "$lists/SameFiles.txt" "$expected_same" Same
[[ ! -e $lists/NewFiles.txt ]] || fail "a New list was written though New was unchecked"
[[ $(snapshot "$orig") == "$orig_before" ]] || fail "Save List changed the original directory"
[[ $(ls -A "$dest" | sort) == "$expected_dest" ]] || fail "Save List changed the target"

# --- A tree against its backup: Get Directory with "Include subfolders" checked (Alt+S), then
# Compare Against, then the Save List of Different and Same files as chosen before.
compare_trees treeorig treebackup
tree_shot=${shot%.png}-subfolders.png
sleep 0.3
import -window "$main" "$tree_shot" || fail "cannot take the screenshot of the tree's lists"
echo "   screenshot: $tree_shot"
echo "-- 3. Perform Action: Save List of the tree's Different and Same Files"
keys alt+3
answer_input "Save To List File - DifferentFiles.txt" "$lists/TreeDifferent.txt"
answer_input "Save To List File - SameFiles.txt" "$lists/TreeSame.txt"
answer_box "File Compare Action Complete"
focus "$main"
check_list "$lists/TreeDifferent.txt" "$tree_orig/Photos/2019/IMG_2.JPG"$'\r\n' "tree's Different"
check_list "$lists/TreeSame.txt" "$tree_orig/Photos/2019/IMG_1.JPG"$'\r\n' "tree's Same"

# --- Close the main window with its close box; the program must end by itself, with status 0.
echo "-- close"
"$closer" "$main" || fail "cannot send the close request"
for _ in $(seq $((wait_s * 10))); do
    alive || break
    sleep 0.1
done
alive && fail "the program is still running ${wait_s}s after its window was closed"
status=0
wait "$prog_pid" || status=$?
prog_pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"

echo "PASS"
