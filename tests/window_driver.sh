# SPDX-License-Identifier: GPL-3.0-or-later
# Drives a real window of the program by keyboard and watches its windows from outside, with
# xdotool. Sourced by the real-window tests, which set before they call these:
#   fail MESSAGE   reports and ends the test;
#   prog_pid       the program's process;
#   wait_s         the longest a window may take to come or go;
#   key_delay, type_delay (ms, optional)   how fast keys are pressed and text is typed.
key_delay=${key_delay:-60}
type_delay=${type_delay:-40}

alive() { kill -0 "$prog_pid" 2>/dev/null; }

name_pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$(){}+?|]/\\&/g')"; }

# Waits until a visible window has exactly this caption; prints its id.
wait_window() {
    local id
    id=$(timeout "$wait_s" xdotool search --sync --onlyvisible --name "$(name_pattern "$1")" \
        2>/dev/null | head -n 1) || true
    if [[ -z $id ]]; then
        alive || fail "the program ended while the test waited for \"$1\""
        fail "no window \"$1\" within ${wait_s}s"
    fi
    printf '%s\n' "$id"
}

# Waits until no visible window has this caption.
wait_gone() {
    local pattern
    pattern=$(name_pattern "$1")
    for _ in $(seq $((wait_s * 10))); do
        xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
        alive || fail "the program ended while \"$1\" was open"
        sleep 0.1
    done
    fail "window \"$1\" still open after ${wait_s}s"
}

# Makes sure the keys go to this window. A modal dialog takes the focus itself. With
# focus_taken_back=1 every window must have it by itself (the program takes it back when a dialog
# over a window closes); otherwise a window that lacks it gets it from us, as a window manager
# would give it.
focus() {
    local tries=5
    [[ ${focus_taken_back:-0} == 1 ]] && tries=$((wait_s * 10))
    for _ in $(seq "$tries"); do
        [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]] && return 0
        sleep 0.1
    done
    [[ ${focus_taken_back:-0} == 1 ]] && fail "window $1 did not get the keyboard focus by itself"
    xdotool windowfocus --sync "$1" || fail "cannot focus window $1"
}

keys() { xdotool key --delay "$key_delay" "$@"; }

# Opens a directory of the chooser that is in front: typing its name in the tree jumps to it,
# Enter opens it, and Enter on the open directory goes on to OK.
choose_directory() {
    local id
    id=$(wait_window "$1")
    focus "$id"
    xdotool type --delay "$type_delay" "$2"
    keys Return Return
    wait_gone "$1"
}

# Answers the modal box with this caption by Enter (its default button).
answer_box() {
    local id
    id=$(wait_window "$1")
    focus "$id"
    keys Return
    wait_gone "$1"
}

# Types a path into the input box with this caption and accepts it.
answer_input() {
    local id
    id=$(wait_window "$1")
    focus "$id"
    keys ctrl+a
    xdotool type --delay "$((type_delay / 2))" "$2"
    keys Return
    wait_gone "$1"
}

# Get Directory of ORIG with "Include subfolders" checked, then Compare Against OTHER, both folders
# beside the one each chooser last accepted (Backspace goes up to it), by keyboard from the main
# window $main. The pauses let a chooser open its remembered place, the tree list the folder it
# went up to, and an access key click its box, before the next key.
settle=${settle:-0.5}
compare_trees() {
    echo "-- 1. Get Directory with subfolders"
    keys alt+1
    focus "$(wait_window "Choose Directory")"
    sleep "$settle"
    keys BackSpace
    sleep "$settle"
    xdotool type --delay "$type_delay" "$1"
    keys Return
    sleep "$settle"
    keys alt+s
    sleep "$settle"
    keys Return
    wait_gone "Choose Directory"
    focus "$main"
    echo "-- 2. Compare Against a tree"
    keys alt+2
    focus "$(wait_window "Compare Against Directory")"
    sleep "$settle"
    keys BackSpace
    sleep "$settle"
    choose_directory "Compare Against Directory" "$2"
    focus "$main"
}
