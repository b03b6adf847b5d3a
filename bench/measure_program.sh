#!/bin/bash
# Measures the real program on a private X server (Xvfb, 24-bit, with
# openbox), cell size by cell size, and optionally the peer screen saver
# cloudlife in the same session. Run by hand; not one of the tests.
#
# Usage: bench/measure_program.sh [-p PROGRAM]... [-s WIDTHxHEIGHT] [-c "SIZES"]
#                                 [-n RUNS] [-t SECONDS] [-l] [-L CLOUDLIFE] [-x]
#   -p PROGRAM   the program to measure (default build/toruslife); give -p more
#                than once to measure several builds side by side
#   -s SIZE      the screen (default 1920x1080). The cell size is read off the
#                trimmed window width, so a screen whose width and height are
#                both multiples of 2, 3, 4 and 5 runs one pixel narrower and
#                lower (1920x1080 as 1919x1079, 3840x2160 as 3839x2159)
#   -c SIZES     the cell sizes to measure (default "1 2 3 4 5")
#   -n RUNS      runs per cell size; each figure is the median (default 3)
#   -t SECONDS   the measuring interval of a run (default 5)
#   -l           also run cloudlife at its defaults and at 1-pixel cells
#   -L PATH      cloudlife's path (default /usr/libexec/xscreensaver/cloudlife)
#   -x           cloudlife only, not the program (implies -l)
#
# Every start of the program draws its episode from the current second, so
# the script starts it again and again (a second apart) until the window
# shows a cell size that still lacks runs, and measures that episode:
#   gen/s        generations a second, from the window title "... Gen=N"
#   ms CPU/gen   the program's CPU time per generation
#   prog, X, WM  CPU of the program, the X server and openbox over the
#                interval, in % of one core (utime + stime from /proc/PID/stat)
#   RSS MB       the program's peak resident memory (VmHWM) at the end
#   1st gen ms   from starting the program to its first generation's title
#                (polled every 5 ms or so, so a few ms late)
# A run in which the generation goes down (a new episode began) is retried;
# after three such tries the stretch before the new episode is taken and the
# row is marked "short". cloudlife shows no generation count: "-" there.
# Everything the script starts is stopped again by process id when it ends,
# also on Ctrl-C.

here=$(cd "$(dirname "$0")" && pwd)
programs=()
screen=1920x1080
cell_sizes="1 2 3 4 5"
runs=3
seconds=5
with_peer=0
peer_only=0
cloudlife=/usr/libexec/xscreensaver/cloudlife

usage() { sed -n '/^# Usage:/,/^#   -x/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while getopts "p:s:c:n:t:lL:xh" option; do
    case $option in
    p) programs+=("$OPTARG") ;;
    s) screen=$OPTARG ;;
    c) cell_sizes=$OPTARG ;;
    n) runs=$OPTARG ;;
    t) seconds=$OPTARG ;;
    l) with_peer=1 ;;
    L) cloudlife=$OPTARG ;;
    x) peer_only=1 with_peer=1 ;;
    *) usage ;;
    esac
done
((${#programs[@]} > 0)) || programs=("$here/../build/toruslife")
((peer_only)) && programs=()
[[ $screen =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || { echo "measure_program.sh: bad screen size '$screen' (WIDTHxHEIGHT)" >&2; exit 2; }
screen_width=${BASH_REMATCH[1]}
screen_height=${BASH_REMATCH[2]}
[[ $runs =~ ^[1-9][0-9]*$ && $seconds =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
for size in $cell_sizes; do
    [[ $size =~ ^[1-5]$ ]] || { echo "measure_program.sh: cell sizes are 1 to 5, not '$size'" >&2; exit 2; }
done
for program in "${programs[@]}"; do
    [[ -x $program ]] || { echo "measure_program.sh: no program at $program" >&2; exit 2; }
done
((with_peer)) && [[ ! -x $cloudlife ]] && { echo "measure_program.sh: no cloudlife at $cloudlife (Debian package xscreensaver-data-extra)" >&2; exit 2; }

# The trimmed width and height of cell size $1 on the screen.
trimmed() { echo "$((screen_width - screen_width % $1)) $((screen_height - screen_height % $1))"; }

sizes_tell_apart()
{
    local seen="" c t
    for c in 1 2 3 4 5; do
        t=$(trimmed "$c")
        [[ $seen == *"|$t|"* ]] && return 1
        seen+="|$t|"
    done
}
if ! sizes_tell_apart; then
    screen_width=$((screen_width - 1))
    screen_height=$((screen_height - 1))
fi

# shellcheck source=../tests/e2e/harness.sh
source "$here/../tests/e2e/harness.sh"
ticks=$(getconf CLK_TCK)

start_display "${screen_width}x$screen_height"
xvfb_pid="" wm_pid=""
for pid in "${e2e_pids[@]}"; do
    case $(<"/proc/$pid/comm") in
    Xvfb) xvfb_pid=$pid ;;
    openbox) wm_pid=$pid ;;
    esac
done
[[ -n $xvfb_pid && -n $wm_pid ]] || fail "cannot tell the X server and openbox apart among ${e2e_pids[*]}"

cpu_ticks()  # user + system ticks of process $1
{
    local stat fields
    read -r stat <"/proc/$1/stat" || { echo 0; return; }
    read -r -a fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

peak_rss_kb()
{
    local key value rest
    while read -r key value rest; do
        [[ $key == VmHWM: ]] && { echo "$value"; return; }
    done <"/proc/$1/status"
    echo 0
}

# The generation in the title of window $1, or -1 when it shows none.
title_generation()
{
    local title
    title=$(xdotool getwindowname "$1" 2>/dev/null)
    if [[ $title =~ ^CONWAYs\ Spiel\ des\ Lebens\ /\ Gen=([0-9]+)$ ]]; then
        echo "${BASH_REMATCH[1]}"
    else
        echo -1
    fi
}

sleep_seconds() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

# Starts "$@" and waits for its window (into wid); first_ms is the time from
# the start to the window and, with want_title, to its first generation's title.
start_measured()
{
    local want_title=$1 started deadline
    shift
    started=$(now_ms)
    deadline=$((started + 15000))
    "$@" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    run_pid=$!
    started "$run_pid"
    wid=""
    until [[ -n $wid ]]; do
        alive "$run_pid" || fail "$1 ended at its start: $(head -c 300 "$e2e_tmp/prog.err")"
        (($(now_ms) < deadline)) || fail "no window of $1 after 15 s"
        wid=$(xdotool search --pid "$run_pid" 2>/dev/null | head -n 1)
        [[ -n $wid ]] || sleep 0.005
    done
    if ((want_title)); then
        until (($(title_generation "$wid") >= 1)); do
            alive "$run_pid" || fail "$1 ended before its first generation"
            (($(now_ms) < deadline)) || fail "no generation in the title of $1 after 15 s"
            sleep 0.005
        done
    fi
    first_ms=$(($(now_ms) - started))
}

window_size()
{
    # shellcheck disable=SC2034  # set by the eval with the rest
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
    echo "${WIDTH:-0} ${HEIGHT:-0}"
}

# Measures the running process run_pid (window wid) for the interval,
# sampling every half second; with counting, the title's generation too.
# Sets result (the figures of one row) and returns 1 when the generation went
# down (a new episode), keeping in result the stretch before it.
measure_interval()
{
    local counting=$1 total_ms t0 g0 p0 x0 w0 now g p x w last_t last_g last_p last_x last_w size0 dropped=0
    total_ms=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')
    sleep 0.3  # past the first pictures
    t0=$(now_ms) p0=$(cpu_ticks "$run_pid") x0=$(cpu_ticks "$xvfb_pid") w0=$(cpu_ticks "$wm_pid")
    g0=0
    ((counting)) && g0=$(title_generation "$wid")
    size0=$(window_size "$wid")
    last_t=$t0 last_g=$g0 last_p=$p0 last_x=$x0 last_w=$w0
    while :; do
        now=$(now_ms)
        ((now - t0 >= total_ms)) && break
        sleep_seconds $((total_ms - (now - t0) < 500 ? total_ms - (now - t0) : 500))
        now=$(now_ms) p=$(cpu_ticks "$run_pid") x=$(cpu_ticks "$xvfb_pid") w=$(cpu_ticks "$wm_pid")
        alive "$run_pid" || fail "the measured process ended by itself"
        if ((counting)); then
            g=$(title_generation "$wid")
            if ((g < last_g)) || [[ $(window_size "$wid") != "$size0" ]]; then
                dropped=1
                break
            fi
        fi
        last_t=$now last_g=${g:-0} last_p=$p last_x=$x last_w=$w
    done
    local elapsed=$((last_t - t0))
    ((elapsed > 0)) || elapsed=1
    local gens=$((last_g - g0))
    result_gps=- result_msgen=-
    if ((counting)); then
        result_gps=$(awk -v g="$gens" -v e="$elapsed" 'BEGIN { printf "%.1f", g * 1000 / e }')
        ((gens > 0)) && result_msgen=$(awk -v p="$((last_p - p0))" -v t="$ticks" -v g="$gens" 'BEGIN { printf "%.3f", p * 1000 / t / g }')
    fi
    result_prog=$(awk -v p="$((last_p - p0))" -v t="$ticks" -v e="$elapsed" 'BEGIN { printf "%.1f", p * 100000 / t / e }')
    result_x=$(awk -v p="$((last_x - x0))" -v t="$ticks" -v e="$elapsed" 'BEGIN { printf "%.1f", p * 100000 / t / e }')
    result_wm=$(awk -v p="$((last_w - w0))" -v t="$ticks" -v e="$elapsed" 'BEGIN { printf "%.1f", p * 100000 / t / e }')
    result_rss=$(awk -v k="$(peak_rss_kb "$run_pid")" 'BEGIN { printf "%.1f", k / 1024 }')
    result_elapsed=$elapsed
    ((dropped == 0))
}

# The median of the arguments ("-" when they are not numbers).
median()
{
    [[ $1 == - ]] && { echo -; return; }
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-28s %4s %9s %10s %7s %7s %7s %8s %10s  %s\n' \
    "program" cell "gen/s" "ms CPU/gen" "prog %" "X %" "WM %" "RSS MB" "1st gen ms" "notes"
print_row()  # label cell notes, then the medians of the collected columns
{
    printf '%-28s %4s %9s %10s %7s %7s %7s %8s %10s  %s\n' "$1" "$2" \
        "$(median "${col_gps[@]}")" "$(median "${col_msgen[@]}")" "$(median "${col_prog[@]}")" \
        "$(median "${col_x[@]}")" "$(median "${col_wm[@]}")" "$(median "${col_rss[@]}")" \
        "$(median "${col_first[@]}")" "$3"
}

reset_columns() { col_gps=() col_msgen=() col_prog=() col_x=() col_wm=() col_rss=() col_first=(); }

keep_result()
{
    col_gps+=("$result_gps") col_msgen+=("$result_msgen") col_prog+=("$result_prog")
    col_x+=("$result_x") col_wm+=("$result_wm") col_rss+=("$result_rss") col_first+=("$1")
}

# A short label for a program: its build folder and name.
label_of() { local d; d=$(dirname "$(realpath "$1")"); echo "$(basename "$(dirname "$d")")/$(basename "$d")/$(basename "$1")"; }

log "screen ${screen_width}x$screen_height on $DISPLAY; $runs run(s) of ${seconds} s per row"

for program in "${programs[@]}"; do
    declare -A done_runs=() short_runs=() tries=()
    declare -A gps=() msgen=() prog=() xcpu=() wm=() rss=() first=()
    wanted=0
    for size in $cell_sizes; do
        done_runs[$size]=0 short_runs[$size]=0 tries[$size]=0
        wanted=$((wanted + runs))
    done
    got=0 starts=0
    while ((got < wanted)); do
        ((starts++ < 100 * wanted)) || fail "no episode of the wanted cell sizes after $starts starts"
        start_measured 1 "$program"
        read -r width height < <(window_size "$wid")
        size=""
        for c in 1 2 3 4 5; do
            [[ "$(trimmed "$c")" == "$width $height" ]] && size=$c
        done
        if [[ -z $size ]]; then
            log "window ${width}x$height fits no cell size on ${screen_width}x$screen_height; skipped"
        elif [[ -n ${done_runs[$size]:-} ]] && ((done_runs[$size] < runs)); then
            if measure_interval 1 || ((tries[$size] >= 2)); then
                note=""
                if ((${tries[$size]} >= 2)) && [[ $result_elapsed -lt $(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 - 600 }') ]]; then
                    note="short"
                    short_runs[$size]=$((short_runs[$size] + 1))
                fi
                tries[$size]=0
                k=${done_runs[$size]}
                gps[$size,$k]=$result_gps msgen[$size,$k]=$result_msgen prog[$size,$k]=$result_prog
                xcpu[$size,$k]=$result_x wm[$size,$k]=$result_wm rss[$size,$k]=$result_rss first[$size,$k]=$first_ms
                done_runs[$size]=$((k + 1))
                got=$((got + 1))
                log "$(label_of "$program") cell $size run $((k + 1)): $result_gps gen/s, program $result_prog%, X $result_x%, WM $result_wm%, ${result_rss} MB, first generation after $first_ms ms${note:+ ($note: ${result_elapsed} ms)}"
            else
                tries[$size]=$((tries[$size] + 1))
                log "cell $size: a new episode began within the interval; trying again"
            fi
        fi
        stop_pid "$run_pid"
        # The next start draws from the next second.
        now=$(now_ms)
        sleep_seconds $((1000 - now % 1000 + 20))
    done
    for size in $cell_sizes; do
        reset_columns
        for ((k = 0; k < runs; k++)); do
            col_gps+=("${gps[$size,$k]}") col_msgen+=("${msgen[$size,$k]}") col_prog+=("${prog[$size,$k]}")
            col_x+=("${xcpu[$size,$k]}") col_wm+=("${wm[$size,$k]}") col_rss+=("${rss[$size,$k]}") col_first+=("${first[$size,$k]}")
        done
        note=""
        ((short_runs[$size] > 0)) && note="${short_runs[$size]} run(s) short: episode ended within the interval"
        print_row "$(label_of "$program")" "$size" "$note"
    done
    unset done_runs short_runs tries gps msgen prog xcpu wm rss first
done

if ((with_peer)); then
    for mode in default 1; do
        reset_columns
        for ((k = 0; k < runs; k++)); do
            if [[ $mode == default ]]; then
                start_measured 0 "$cloudlife" --window -geometry "${screen_width}x$screen_height+0+0"
            else
                start_measured 0 "$cloudlife" --window -geometry "${screen_width}x$screen_height+0+0" -cell-size 1
            fi
            measure_interval 0
            keep_result -
            log "cloudlife ($mode) run $((k + 1)): program $result_prog%, X $result_x%, WM $result_wm%, ${result_rss} MB"
            stop_pid "$run_pid"
        done
        if [[ $mode == default ]]; then
            print_row "cloudlife (defaults)" - ""
        else
            print_row "cloudlife -cell-size 1" 1 ""
        fi
    done
fi
