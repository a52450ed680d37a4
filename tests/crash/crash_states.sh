#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Power cuts during the file actions, on real file systems (ext4, XFS, btrfs) in loop devices.
#
# The kernel is told to write back only what is flushed (long writeback and commit intervals),
# each action runs in crash_driver, which stops before and after every system call that decides
# what reaches the disk, and at each stop the backing files are copied: what the disk held at that
# instant (the loop device's writes are in the backing file, data nobody flushed is not). Each copy
# is then mounted again (its journal replayed) and checked: no file of the user lost, no name
# holding part of a file.
#
#   crash_states.sh CRASH_DRIVER
# Environment: PAIRSIFT_CRASH_FS (default "ext4 xfs btrfs"), PAIRSIFT_CRASH_ACTIONS, _FILES (files
# per action, default 8), _SEED (default 1), _LIMIT (seconds for everything, default 420).
# Exit 0: every state held; 1: violations or errors; 77: this machine cannot run it (and why).
set -uo pipefail

driver=$1
fs_types=${PAIRSIFT_CRASH_FS:-ext4 xfs btrfs}
actions=${PAIRSIFT_CRASH_ACTIONS:-copy copy-across move move-across delete delete-across save-list}
files=${PAIRSIFT_CRASH_FILES:-8}
seed=${PAIRSIFT_CRASH_SEED:-1}
limit=${PAIRSIFT_CRASH_LIMIT:-420}

skip() {
    echo "SKIP: $*"
    exit 77
}

# ---------------------------------------------------------------------------------------------
# The outer part: what it changes on the machine (the write-back sysctls) it puts back exactly,
# however the body ends; the body runs under a time limit so that this part always gets to it.
if [[ ${1:-} != --body ]]; then
    [[ $(id -u) -eq 0 ]] || skip "needs root: loop devices, mount and the write-back sysctls"
    for tool in losetup mount umount findmnt timeout; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    work=$(mktemp -d /dev/shm/pairsift-crash-XXXXXX) || skip "no room in /dev/shm"

    declare -A saved=()
    restore() {
        # Whatever the body left: mounts below the work folder, then its loop devices.
        local m
        while read -r _ m _; do
            [[ $m == "$work"/* ]] && { umount "$m" 2>/dev/null || umount -l "$m"; }
        done < <(tac /proc/mounts)
        losetup -nO NAME,BACK-FILE 2>/dev/null | while read -r dev back; do
            [[ $back == "$work"/* ]] && losetup -d "$dev"
        done
        # dirty_bytes and dirty_ratio are one setting in two forms: writing one zeroes the other,
        # so the one that was in force is written back.
        local key
        for key in "${!saved[@]}"; do
            case $key in
                vm/dirty_ratio | vm/dirty_background_ratio)
                    [[ ${saved[${key/ratio/bytes}]:-0} != 0 ]] && continue ;;
                vm/dirty_bytes | vm/dirty_background_bytes)
                    [[ ${saved[$key]} == 0 ]] && continue ;;
            esac
            echo "${saved[$key]}" >"/proc/sys/$key" ||
                echo "ERROR: could not restore /proc/sys/$key to ${saved[$key]}" >&2
        done
        rm -rf "$work"
    }
    trap restore EXIT
    trap 'exit 130' INT TERM HUP

    set_sysctl() {
        local key=$1 value=$2
        [[ -z ${saved[$key]+set} ]] && saved[$key]=$(<"/proc/sys/$key")
        echo "$value" 2>/dev/null >"/proc/sys/$key" ||
            { echo "SKIP: cannot write the sysctl ${key//\//.}"; exit 77; }
    }
    for key in vm/dirty_bytes vm/dirty_background_bytes; do saved[$key]=$(<"/proc/sys/$key"); done
    # No periodic write-back, nothing expires, no background write-back below 90 % of memory.
    set_sysctl vm/dirty_writeback_centisecs 0
    set_sysctl vm/dirty_expire_centisecs 360000
    set_sysctl vm/dirty_ratio 95
    set_sysctl vm/dirty_background_ratio 90
    # XFS's log worker forces the log every so often: at most every two hours.
    modprobe xfs 2>/dev/null
    [[ -e /proc/sys/fs/xfs/xfssyncd_centisecs ]] && set_sysctl fs/xfs/xfssyncd_centisecs 720000

    timeout -k 15 "$limit" bash "$0" --body "$driver" "$work"
    rc=$?
    [[ $rc -eq 124 || $rc -eq 137 ]] && echo "FAIL: stopped after the time limit of ${limit}s"
    exit $rc
fi

# ---------------------------------------------------------------------------------------------
# The body.
driver=$2
work=$3
trap 'exit 130' TERM INT

errors=0
violations=0
declare -a summary=()

error() {
    echo "ERROR: $*"
    errors=$((errors + 1))
}

attach() { losetup -f --show "$1"; }

# mkfs and mount options per file system: long commit intervals, so that only flushes write.
image_size() { case $1 in ext4) echo 64M ;; btrfs) echo 128M ;; xfs) echo 320M ;; esac; }
make_fs() {
    case $1 in
        ext4) mkfs.ext4 -q -F "$2" ;;
        xfs) mkfs.xfs -q -f -K "$2" ;;
        btrfs) mkfs.btrfs -q -f -K "$2" ;;
    esac
}
mount_options() { case $1 in ext4) echo commit=600 ;; btrfs) echo commit=300 ;; xfs) echo defaults ;; esac; }
# A state's copy has the UUID of its original; XFS refuses that unless told.
check_options() { case $1 in xfs) echo nouuid ;; *) echo defaults ;; esac; }

# A fresh file system of type $1 in image $2, mounted on $3 (created).
new_volume() {
    local type=$1 img=$2 dir=$3 dev
    rm -f "$img"
    truncate -s "$(image_size "$type")" "$img" || return 1
    make_fs "$type" "$img" >/dev/null 2>"$work/mkfs.err" || { cat "$work/mkfs.err"; return 1; }
    dev=$(attach "$img") || return 1
    mkdir -p "$dir"
    if ! mount -t "$type" -o "$(mount_options "$type")" "$dev" "$dir" 2>"$work/mount.err"; then
        cat "$work/mount.err"
        losetup -d "$dev"
        return 1
    fi
}

release_volume() {
    local dir=$1 dev
    dev=$(findmnt -nro SOURCE --mountpoint "$dir") || return 0
    umount "$dir" && losetup -d "$dev"
}

# What the loop device $1 has written so far (write and discard requests done); waits first until
# none is under way, so that the copy that follows is one instant's.
written() {
    local stat=/sys/block/${1#/dev/}/stat tries=0 f
    while read -r _ f <"/sys/block/${1#/dev/}/inflight" && [[ $f -ne 0 && $tries -lt 100 ]]; do
        sleep 0.01
        tries=$((tries + 1))
    done
    read -r -a f <"$stat"
    echo "${f[4]}/${f[11]:-0}"
}

# Runs "crash_driver $@" and at each of its stops copies the images named in $images into
# $work/states/N.I, one line per stop in $work/states/list: N, the label, the sentinels, and the
# number of the earlier state with the same disk contents (or 0): nothing was written to the
# loop devices $devices since. Returns the driver's status.
images=()
devices=()
run_stopping() {
    local states=$work/states
    rm -rf "$states"
    mkdir -p "$states"
    rm -f "$work/to" "$work/from"
    mkfifo "$work/to" "$work/from"
    "$driver" "$@" <"$work/to" >"$work/from" 2>"$work/driver.err" &
    local pid=$! to from
    exec {to}>"$work/to" {from}<"$work/from"
    local n=0 prev=0 line label sentinels same i io last=
    while IFS= read -r -u "$from" line; do
        if [[ $line != "STATE "* ]]; then
            error "crash_driver said: $line"
            continue
        fi
        n=$((n + 1))
        label=${line#STATE }
        sentinels=${label#*$'\t'}
        label=${label%%$'\t'*}
        io=
        for i in "${!devices[@]}"; do io+=" $(written "${devices[$i]}")"; done
        if [[ $prev -gt 0 && $io == "$last" ]]; then
            same=$prev
        else
            same=0
            prev=$n
            last=$io
            for i in "${!images[@]}"; do
                cp --sparse=always "${images[$i]}" "$states/$n.$i"
            done
        fi
        printf '%s\t%s\t%s\t%s\n' "$n" "$label" "$sentinels" "$same" >>"$states/list"
        echo go >&"$to"
    done
    exec {to}>&- {from}<&-
    wait "$pid"
}

# Mounts state N's copies (one per image) on $work/check.I and runs "crash_driver check"; prints
# the verdict's lines. Status: that of crash_driver check, or 2 when a copy does not mount.
check_state() {
    local type=$1 action=$2 n=$3 sentinels=$4 i dev args=() rc=0 devs=()
    IFS=$'\t' read -r -a sent <<<"$sentinels"
    for i in "${!images[@]}"; do
        dev=$(attach "$work/states/$n.$i") || return 2
        devs+=("$dev")
        mkdir -p "$work/check.$i"
        if ! mount -t "$type" -o "$(check_options "$type")" "$dev" "$work/check.$i" 2>"$work/mount.err"; then
            echo "state copy $i does not mount: $(tr '\n' ' ' <"$work/mount.err")"
            rc=2
            break
        fi
        args+=("$work/check.$i:${sent[$i]}")
    done
    [[ $rc -eq 0 ]] && { "$driver" check "$action" "$files" "$seed" "${args[@]}"; rc=$?; }
    for i in "${!devs[@]}"; do
        mountpoint -q "$work/check.$i" && umount "$work/check.$i"
        losetup -d "${devs[$i]}"
    done
    rm -f "$work/states/$n".*
    return $rc
}

# The model first: a file written without a flush is not on disk, a flushed one is. Up to three
# tries, as a sync from outside may come between.
prove_model() {
    local type=$1 try out
    for try in 1 2 3; do
        new_volume "$type" "$work/a.img" "$work/a" >/dev/null || return 1
        images=("$work/a.img")
        devices=("$(findmnt -nro SOURCE --mountpoint "$work/a")")
        run_stopping probe "$work/a" || { release_volume "$work/a"; return 1; }
        release_volume "$work/a"
        local unflushed flushed
        if unflushed=$(check_probe "$type" 1 unflushed) && flushed=$(check_probe "$type" 2 flushed); then
            echo "  the model holds: a file written without a flush is not on disk, a flushed one is"
            return 0
        fi
        out="$unflushed $flushed"
        echo "  probe on $type, try $try: $out"
    done
    error "$type: the model does not hold: $out"
    return 1
}

check_probe() {
    local type=$1 n=$2 which=$3 dev rc
    if [[ ! -e $work/states/$n.0 ]]; then
        echo "the $which state is the same disk as the one before it"
        return 1
    fi
    dev=$(attach "$work/states/$n.0") || return 1
    mkdir -p "$work/check.0"
    mount -t "$type" -o "$(check_options "$type")" "$dev" "$work/check.0" || { losetup -d "$dev"; return 1; }
    "$driver" check-probe "$which" "$work/check.0"
    rc=$?
    umount "$work/check.0"
    losetup -d "$dev"
    return $rc
}

# One run of $2 on fresh volumes of type $1, and the check of each state it gave. Sets stops,
# checked, discarded and bad (states with violations); prints each violation.
run_action() {
    local type=$1 action=$2 rc r n label s1 s2 same out later also v
    stops=0 checked=0 discarded=0 bad=0
    images=("$work/a.img")
    roots=("$work/a")
    new_volume "$type" "$work/a.img" "$work/a" || { error "$type: no volume"; return 1; }
    if [[ $action == *-across ]]; then
        images+=("$work/b.img")
        roots+=("$work/b")
        new_volume "$type" "$work/b.img" "$work/b" || { error "$type: no second volume"; return 1; }
    fi
    devices=()
    for r in "${roots[@]}"; do devices+=("$(findmnt -nro SOURCE --mountpoint "$r")"); done
    run_stopping run "$action" "$files" "$seed" "${roots[@]}"
    rc=$?
    for r in "${roots[@]}"; do release_volume "$r"; done
    if [[ $rc -ne 0 ]]; then
        error "$type $action: crash_driver run ended with $rc: $(tr '\n' ' ' <"$work/driver.err")"
    fi
    while IFS=$'\t' read -r n label s1 s2 same; do
        stops=$((stops + 1))
        # With one volume the line has one sentinel field fewer.
        [[ $action != *-across ]] && { same=$s2; s2=; }
        [[ $same -ne 0 ]] && continue
        out=$(check_state "$type" "$action" "$n" "$s1"$'\t'"$s2")
        case $? in
            0) checked=$((checked + 1)) ;;
            3)
                discarded=$((discarded + 1))
                echo "  discarded $type $action, state #$n [$label]: the sentinel's data is on disk"
                ;;
            1)
                checked=$((checked + 1))
                bad=$((bad + 1))
                # The disk held this from stop n until the next distinct state.
                later=$(awk -F'\t' -v n="$n" '$NF == n' "$work/states/list" | wc -l)
                also=
                [[ $later -gt 0 ]] && also=" (the disk stays so for $later more stops)"
                while IFS= read -r v; do
                    echo "VIOLATION $type $action, state #$n [$label]$also: $v"
                    violations=$((violations + 1))
                done <<<"$out"
                ;;
            *) error "$type $action, state #$n [$label]: $out" ;;
        esac
    done <"$work/states/list"
}

# Can this machine do it at all?
truncate -s 1M "$work/try.img"
dev=$(losetup -f --show "$work/try.img" 2>"$work/loop.err") ||
    { echo "SKIP: loop devices refused: $(<"$work/loop.err")"; exit 77; }
losetup -d "$dev"
mkdir -p "$work/try"
mount -t tmpfs none "$work/try" 2>"$work/mount.err" ||
    { echo "SKIP: mount refused: $(<"$work/mount.err")"; exit 77; }
umount "$work/try"

tested=0
start=$SECONDS
for type in $fs_types; do
    if ! command -v "mkfs.$type" >/dev/null; then
        echo "SKIP $type: mkfs.$type is not installed"
        continue
    fi
    if ! grep -qw "$type" /proc/filesystems && ! modprobe "$type" 2>/dev/null; then
        echo "SKIP $type: this kernel has no $type"
        continue
    fi
    echo "== $type"
    prove_model "$type" || continue
    tested=$((tested + 1))
    for action in $actions; do
        t0=$SECONDS
        all_discarded=0
        # A run that a flush from outside touched is run again, twice at most.
        for attempt in 1 2 3; do
            run_action "$type" "$action" || break
            all_discarded=$((all_discarded + discarded))
            [[ $discarded -eq 0 || $bad -gt 0 || $attempt -eq 3 ]] && break
            echo "  $type $action: $discarded states were touched by a flush from outside; running it again"
        done
        # Three runs in a row are hardly all hit from outside: more likely the action flushes the
        # file system without the system-call table, so that its own flushes go unseen.
        [[ $discarded -gt 0 && $bad -eq 0 ]] &&
            error "$type $action: $discarded states of each of 3 runs held the sentinel's data (a sync from outside, or a flush of the action that bypasses core/sys_calls.h)"
        summary+=("$(printf '%-6s %-14s %6d %8d %10d %11d %6ds' "$type" "$action" "$stops" "$checked" "$all_discarded" "$bad" $((SECONDS - t0)))")
    done
done

[[ $tested -eq 0 ]] && { echo "SKIP: none of the file systems ($fs_types) could be tested here"; exit 77; }
echo
echo "Crash states ($files files per action, seed $seed, $((SECONDS - start))s):"
printf '%-6s %-14s %6s %8s %10s %11s %7s\n' fs action stops checked discarded "bad states" time
printf '%s\n' "${summary[@]}"
echo "violations: $violations, errors: $errors"
[[ $violations -eq 0 && $errors -eq 0 ]]
