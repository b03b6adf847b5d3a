#!/bin/bash
# The real program under the sanitizers (a build with TORUSLIFE_SANITIZE):
# runs whole episodes under Xvfb and openbox at every cell size, on a tiny
# grid and on a small one, with the test hook cutting the pauses to nothing,
# and ends each run with a key. Any sanitizer report goes to standard error
# or changes the exit status, and the harness fails on either.
# Usage: episodes.sh PROGRAM HOOK WAIT_FOR_CELL_SIZE
# The caller sets ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS.

E2E_PROGRAM=${1:?usage: episodes.sh PROGRAM HOOK WAIT_FOR_CELL_SIZE}
E2E_HOOK=${2:?usage: episodes.sh PROGRAM HOOK WAIT_FOR_CELL_SIZE}
E2E_WAIT_FOR_CELL_SIZE=${3:?usage: episodes.sh PROGRAM HOOK WAIT_FOR_CELL_SIZE}
source "$(dirname "$0")/../e2e/harness.sh"

# The sanitizer runtime has to be the first library loaded, before the hook.
E2E_PRELOAD_FIRST=$(ldd "$E2E_PROGRAM" | awk '/libasan/ { print $3 }')
[[ -n $E2E_PRELOAD_FIRST ]] || fail "$E2E_PROGRAM is not built with AddressSanitizer"

# Starts one run per cell size in $2 (a list such as "1 2 3 4 5") on a
# display of $1, each in a second whose first episode draws that cell size
# (toruslife_wait_for_cell_size), and lets $3 episodes of each run end.
run_episodes()
{
    local size=$1 sizes=$2 episodes_each=$3 cells
    start_display "$size"
    for cells in $sizes; do
        "$E2E_WAIT_FOR_CELL_SIZE" "$cells" >/dev/null
        start_program_with env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0
        watch_episodes "$episodes_each" 60000
        log "$size: a run from cell size $cells, $episodes episodes ended"
        ((episodes > 0)) || fail "no episode ended within 60 s"
        end_with_key
    done
    stop_pid "${e2e_pids[-1]}"  # openbox
    stop_pid "$xvfb_pid"
    unset DISPLAY
}

run_episodes 59x59 "1 2 3 4 5" 1  # first episodes on grids of 11 x 11 to 59 x 59 cells
run_episodes 359x239 "1 5" 3       # up to 359 x 239 cells, three episodes each
log "PASS: episodes under the sanitizers"
