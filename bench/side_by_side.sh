#!/bin/bash
# Runs several builds of the program at once, each on its own private X
# server (Xvfb, 24-bit, with openbox), all started in the same second so that
# they draw the same episode, and measures each over the same interval:
# generations a second (from the window title), the program's CPU time per
# generation and its share of a core, the X server's share (CPU time from
# /proc/PID/schedstat, in nanoseconds), the peak resident memory (VmHWM) and
# the time from the start to the first generation's title (polled every 5 ms
# or so, the programs one after another, so the later ones read late).
# Episodes differ far more than builds do; this compares builds within one
# episode. Run by hand; not one of the tests.
#
# Usage: bench/side_by_side.sh [-s WIDTHxHEIGHT] [-c CELL] [-t SECONDS] [-n ROUNDS] PROGRAM...
#   -s  the screen (default 1920x1080)     -c  the cell size, 1 to 5 (default 5)
#   -t  the measuring interval, after 1 s (default 10)   -n  episodes (default 3)
# Needs build/toruslife_wait_for_cell_size (or TORUSLIFE_WAIT_FOR_CELL_SIZE).

here=$(cd "$(dirname "$0")" && pwd)
size=1920x1080 cell=5 seconds=10 rounds=3
while getopts "s:c:t:n:h" option; do
    case $option in
    s) size=$OPTARG ;; c) cell=$OPTARG ;; t) seconds=$OPTARG ;; n) rounds=$OPTARG ;;
    *) sed -n '/^# Usage:/,/^# Needs/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
programs=("$@")
waiter=${TORUSLIFE_WAIT_FOR_CELL_SIZE:-$here/../build/toruslife_wait_for_cell_size}
((${#programs[@]} > 0)) || { echo "side_by_side.sh: name the programs to measure" >&2; exit 2; }
[[ -x $waiter ]] || { echo "side_by_side.sh: no $waiter (build the toruslife_wait_for_cell_size target)" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../tests/e2e/harness.sh
source "$here/../tests/e2e/harness.sh"

displays=() servers=()
for program in "${programs[@]}"; do
    [[ -x $program ]] || fail "no program at $program"
    unset DISPLAY
    start_display "$size"
    displays+=("$DISPLAY")
    read -r server <"/tmp/.X${DISPLAY#:}-lock"
    servers+=("$server")
done

cpu_ns() { local ns; read -r ns _ <"/proc/$1/schedstat"; echo "$ns"; }
generation_of()  # display, window
{
    local title
    title=$(DISPLAY=$1 xdotool getwindowname "$2" 2>/dev/null)
    title=${title##*=}
    [[ $title =~ ^[0-9]+$ ]] && echo "$title" || echo ""
}

# The window of program $1 (its index), into window_found.
window_of()
{
    window_found=$(DISPLAY=${displays[$1]} xdotool search --pid "${pids[$1]}" 2>/dev/null | head -n 1)
    [[ -n $window_found ]]
}

shows_generation() { [[ -n $(generation_of "${displays[$1]}" "$window_found") ]]; }

printf '%-40s %7s %8s %11s %8s %8s %8s %9s\n' program gens "gen/s" "ms CPU/gen" program "X" "RSS MB" "1st gen" >&2
for ((round = 1; round <= rounds; round++)); do
    "$waiter" "$cell" >/dev/null
    pids=() windows=() starts=() firsts=()
    for i in "${!programs[@]}"; do
        DISPLAY=${displays[i]} "${programs[i]}" >/dev/null 2>&1 &
        pids+=("$!")
        started "$!"
        starts+=("$(now_ms)")
    done
    for i in "${!programs[@]}"; do
        wait_for 15000 window_of "$i" || fail "no window of ${programs[i]}"
        windows+=("$window_found")
        wait_for 15000 shows_generation "$i" || fail "${programs[i]} shows no generation"
        firsts+=($(($(now_ms) - starts[i])))
    done
    sleep 1
    g0=() p0=() x0=() g1=() p1=() x1=()
    for i in "${!programs[@]}"; do
        g0[i]=$(generation_of "${displays[i]}" "${windows[i]}") p0[i]=$(cpu_ns "${pids[i]}") x0[i]=$(cpu_ns "${servers[i]}")
    done
    t0=$(now_ms)
    sleep "$seconds"
    for i in "${!programs[@]}"; do
        g1[i]=$(generation_of "${displays[i]}" "${windows[i]}") p1[i]=$(cpu_ns "${pids[i]}") x1[i]=$(cpu_ns "${servers[i]}")
    done
    elapsed=$(($(now_ms) - t0))
    for i in "${!programs[@]}"; do
        rss=$(awk '/VmHWM/ {print $2}' "/proc/${pids[i]}/status")
        awk -v name="${programs[i]}" -v gens=$((g1[i] - g0[i])) -v ms="$elapsed" -v p=$((p1[i] - p0[i])) \
            -v x=$((x1[i] - x0[i])) -v rss="$rss" -v first="${firsts[i]}" 'BEGIN {
            if (length(name) > 40) name = "..." substr(name, length(name) - 36)
            if (gens < 0) { printf "%-40s a new episode began in the interval\n", name; exit }
            printf "%-40s %7d %8.1f %11.3f %7.1f%% %7.1f%% %8.1f %6d ms\n", name, gens, gens * 1000 / ms,
                (gens > 0 ? p / 1e6 / gens : 0), p / 1e4 / ms, x / 1e4 / ms, rss / 1024, first }' >&2
        stop_pid "${pids[i]}"
    done
    echo >&2
done
