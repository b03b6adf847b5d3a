#!/bin/bash
# How fast the program ends on a large screen: from a SIGTERM, a key press
# or a pointer motion to its exit, at cell size 1 (the most work a
# generation) on a private Xvfb (24-bit, with openbox) of each size, a few
# times each, a random moment into a busy episode. Run by hand; not one of
# the tests.
#
# Usage: bench/reaction.sh [-s "WIDTHxHEIGHT..."] [-n TIMES] PROGRAM
#   -s  the screens (default "3840x2160 7680x4320 16384x8192")
#   -n  ends measured per screen and kind (default 3)
# Needs build/toruslife_wait_for_cell_size (or TORUSLIFE_WAIT_FOR_CELL_SIZE).

here=$(cd "$(dirname "$0")" && pwd)
sizes="3840x2160 7680x4320 16384x8192" times=3
while getopts "s:n:h" option; do
    case $option in
    s) sizes=$OPTARG ;; n) times=$OPTARG ;;
    *) sed -n '/^# Usage:/,/^# Needs/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
program=${1:-}
waiter=${TORUSLIFE_WAIT_FOR_CELL_SIZE:-$here/../build/toruslife_wait_for_cell_size}
[[ -x $program ]] || { echo "reaction.sh: name the program to measure" >&2; exit 2; }
[[ -x $waiter ]] || { echo "reaction.sh: no $waiter (build the toruslife_wait_for_cell_size target)" >&2; exit 2; }
# shellcheck source=tests/e2e/harness.sh
source "$here/../tests/e2e/harness.sh"

for size in $sizes; do
    start_display "$size"
    for kind in signal key motion; do
        results=""
        for ((n = 1; n <= times; n++)); do
            "$waiter" 1 >/dev/null
            "$program" >"$e2e_tmp/prog.out" 2>&1 &
            prog_pid=$!
            started "$prog_pid"
            wait_for 30000 window_of_program || fail "no window at $size"
            wait_for 30000 title_is_generation || fail "no generation shown at $size"
            sleep "0.$((RANDOM % 9 + 1))"
            alive "$prog_pid" || fail "the program ended before the $kind"
            start=$(now_ms)
            case $kind in
            signal) kill -TERM "$prog_pid" ;;
            key) xdotool key --window "$prog_wid" a ;;
            motion) xdotool mousemove_relative 200 200 ;;
            esac
            wait "$prog_pid"
            took=$(($(now_ms) - start))
            forget_pid "$prog_pid"
            results+=" $took"
        done
        log "$size $kind: ms to the exit:$results"
    done
    stop_pid "$wm_pid"
    stop_pid "$xvfb_pid"
    unset DISPLAY
done
