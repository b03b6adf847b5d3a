#!/bin/bash
# What a night of the screen saver costs: the program's CPU plus the X
# server's and the window manager's, beside the peer screen saver cloudlife,
# all at the same time. Each build named, and cloudlife, runs on a private X
# server of its own (Xvfb, 24-bit, with openbox). For each cell size in turn
# the builds are started in the same second, one that draws that cell size
# (toruslife_wait_for_cell_size picks it), so that they run the same
# episode; cloudlife runs all along (at its defaults, drawing into the root
# window of its server). From each program's start to the end of its episode
# (or of the sample) it reads from /proc the CPU time of every thread of each
# program, X server and openbox (schedstat, nanoseconds) and the generation
# from each window's title, every quarter second.
#
# The night: each episode draws its cell size uniformly from 1 to 5 and lasts
# 8000 generations, so the share of a night spent at cell size c is its
# episode's length over the sum for all five: the measured length when the
# episode ended within the sample (also one that ends before the first
# quarter second's sample: the measurement then runs from the start to the
# sample that sees the next episode), else 8000 / (generations a second
# over the sample). The night's figure of a build is its per-cell-size shares
# of a core weighted so, and its ratio to cloudlife's share. Run by hand; not
# one of the tests.
#
# Usage: bench/night.sh [-s "WIDTHxHEIGHT..."] [-c "SIZES"] [-m MODE] [-t SECONDS] [-r ROUNDS]
#                       [-L CLOUDLIFE] [-X] PROGRAM...
#   -s  the screens, one night each, one after another (default
#       "1920x1080 3840x2160")
#   -c  the cell sizes (default "1 2 3 4 5"; the night needs all five)
#   -m  only episodes of this start pattern (0 two horizontal lines, 1 two
#       vertical lines, 2 the lattice, 3 a single object; default: whatever
#       the second drawn for the cell size gives); a cell size that never
#       starts so is left out
#   -t  seconds measured at most per cell size and round (default 400: every
#       episode to its end at 1080p and 4K but a slow cell size 5 on 4K)
#   -r  rounds: episodes per cell size, averaged (default 1)
#   -L  cloudlife's path (default /usr/libexec/xscreensaver/cloudlife,
#       Debian package xscreensaver-data-extra)
#   -X  without cloudlife
# The run takes the episodes' lengths (at most t s) plus about 3 s per cell
# size and round, per screen. Needs build/toruslife_wait_for_cell_size (or
# TORUSLIFE_WAIT_FOR_CELL_SIZE).
# Everything it starts is stopped again by process id when it ends.

here=$(cd "$(dirname "$0")" && pwd)
size="1920x1080 3840x2160" cell_sizes="1 2 3 4 5" seconds=400 rounds=1 with_peer=1 start_mode=""
cloudlife=/usr/libexec/xscreensaver/cloudlife
other_options=()
while getopts "s:c:m:t:r:L:Xh" option; do
    case $option in
    s) size=$OPTARG ;; c) cell_sizes=$OPTARG ;; m) start_mode=$OPTARG ;; t) seconds=$OPTARG ;; r) rounds=$OPTARG ;;
    L) cloudlife=$OPTARG ;; X) with_peer=0 ;;
    *) sed -n '/^# Usage:/,/^# Everything/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    [[ $option == s ]] || other_options+=("-$option" ${OPTARG:+"$OPTARG"})
done
shift $((OPTIND - 1))
programs=("$@")
if [[ $size == *" "* ]]; then
    # One night per screen, one after another.
    status=0
    for one in $size; do
        "$0" -s "$one" "${other_options[@]}" "${programs[@]}" || status=$?
    done
    exit "$status"
fi
waiter=${TORUSLIFE_WAIT_FOR_CELL_SIZE:-$here/../build/toruslife_wait_for_cell_size}
((${#programs[@]} > 0)) || { echo "night.sh: name the programs to measure" >&2; exit 2; }
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "night.sh: bad screen size '$size'" >&2; exit 2; }
[[ $seconds =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ ]] || { echo "night.sh: -t and -r take whole numbers" >&2; exit 2; }
for c in $cell_sizes; do
    [[ $c =~ ^[1-5]$ ]] || { echo "night.sh: cell sizes are 1 to 5, not '$c'" >&2; exit 2; }
done
[[ -z $start_mode || $start_mode =~ ^[0-3]$ ]] || { echo "night.sh: -m takes a start pattern 0 to 3" >&2; exit 2; }
[[ -x $waiter ]] || { echo "night.sh: no $waiter (build the toruslife_wait_for_cell_size target)" >&2; exit 2; }
((with_peer)) && [[ ! -x $cloudlife ]] && { echo "night.sh: no cloudlife at $cloudlife (Debian package xscreensaver-data-extra)" >&2; exit 2; }
for program in "${programs[@]}"; do
    [[ -x $program ]] || { echo "night.sh: no program at $program" >&2; exit 2; }
done
# shellcheck source=tests/e2e/harness.sh
source "$here/../tests/e2e/harness.sh"

# A display of its own: sets the new display, X server and openbox.
new_display()
{
    local before=" ${e2e_pids[*]} " pid
    unset DISPLAY
    start_display "$size"
    new_server=$xvfb_pid new_wm=""
    for pid in "${e2e_pids[@]}"; do
        [[ $before == *" $pid "* ]] && continue
        [[ $(<"/proc/$pid/comm") == openbox ]] && new_wm=$pid
    done
    [[ -n $new_wm ]] || fail "no openbox on $DISPLAY"
    new_display=$DISPLAY
}

# CPU nanoseconds of every thread of process $1 (0 once it has gone).
cpu_ns()
{
    local total=0 f ns
    for f in /proc/"$1"/task/*/schedstat; do
        read -r ns _ <"$f" 2>/dev/null && total=$((total + ns))
    done
    echo "$total"
}

peak_rss_kb() { awk '/^VmHWM:/ { print $2; exit }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The generation in the title of window $2 on display $1, or -1.
generation_of()
{
    local title
    title=$(DISPLAY=$1 xdotool getwindowname "$2" 2>/dev/null)
    if [[ $title =~ ^CONWAYs\ Spiel\ des\ Lebens\ /\ Gen=([0-9]+)$ ]]; then
        echo "${BASH_REMATCH[1]}"
    else
        echo -1
    fi
}

# A short label for a program: its build folder and name.
label_of() { local d; d=$(dirname "$(realpath "$1")"); echo "$(basename "$(dirname "$d")")/$(basename "$d")/$(basename "$1")"; }

count=${#programs[@]}
displays=() servers=() wms=() labels=()
for i in "${!programs[@]}"; do
    new_display
    displays[i]=$new_display servers[i]=$new_server wms[i]=$new_wm
    labels[i]=$(label_of "${programs[i]}")
done
peer=$count
if ((with_peer)); then
    new_display
    displays[peer]=$new_display servers[peer]=$new_server wms[peer]=$new_wm labels[peer]="cloudlife (defaults)"
    DISPLAY=$new_display "$cloudlife" -root >"$e2e_tmp/cloudlife.log" 2>&1 &
    peer_pid=$!
    started "$peer_pid"
    sleep 1
    alive "$peer_pid" || fail "cloudlife ended at its start: $(head -c 300 "$e2e_tmp/cloudlife.log")"
fi
log "screen $size; ${seconds} s per cell size and round, $rounds round(s); load: $(cut -d' ' -f1-3 /proc/loadavg)"

lastGeneration=8000
# Sums over the rounds, per program and cell size: nanoseconds of the
# program, the X server and openbox, generations, milliseconds; and the peak
# memory and first title of the last round.
declare -A sum_p sum_x sum_w sum_g sum_ms rss first
peer_p=0 peer_x=0 peer_w=0 peer_ms=0

for c in $cell_sizes; do
    for ((round = 1; round <= rounds; round++)); do
        "$waiter" "$c" $start_mode >/dev/null || continue 2
        pids=() starts=() start_x=() start_w=()
        for i in "${!programs[@]}"; do
            start_x[i]=$(cpu_ns "${servers[i]}") start_w[i]=$(cpu_ns "${wms[i]}")
            DISPLAY=${displays[i]} "${programs[i]}" >"$e2e_tmp/prog$i.out" 2>&1 &
            pids[i]=$!
            started "${pids[i]}"
            starts[i]=$(now_ms)
        done
        # The windows and their first titles, polled round the programs.
        wids=() firsts=() deadline=$(($(now_ms) + 15000)) waiting=$count
        while ((waiting > 0)); do
            (($(now_ms) < deadline)) || fail "not every program showed its first generation within 15 s"
            for i in "${!programs[@]}"; do
                [[ -n ${firsts[i]:-} ]] && continue
                alive "${pids[i]}" || fail "${programs[i]} ended at its start: $(head -c 300 "$e2e_tmp/prog$i.out")"
                [[ -n ${wids[i]:-} ]] || wids[i]=$(DISPLAY=${displays[i]} xdotool search --pid "${pids[i]}" 2>/dev/null | head -n 1)
                if [[ -n ${wids[i]} ]] && (($(generation_of "${displays[i]}" "${wids[i]}") >= 1)); then
                    firsts[i]=$(($(now_ms) - starts[i]))
                    waiting=$((waiting - 1))
                fi
            done
        done
        # Samples every quarter second until the interval is over or every
        # program's episode has ended; each program's figures run from its
        # start to its last sample within its episode, or, when the episode
        # ended before the first sample, to that sample (its measured length).
        t0=$(now_ms)
        g0=() p0=() x0=() w0=() last_t=() last_g=() last_p=() last_x=() last_w=() over=() samples=()
        for i in "${!programs[@]}"; do
            g0[i]=0 p0[i]=0 x0[i]=${start_x[i]} w0[i]=${start_w[i]}
            last_t[i]=${starts[i]} last_g[i]=0 last_p[i]=0 last_x[i]=${x0[i]} last_w[i]=${w0[i]} over[i]=0 samples[i]=0
        done
        if ((with_peer)); then
            q0=$(cpu_ns "$peer_pid") qx0=$(cpu_ns "${servers[peer]}") qw0=$(cpu_ns "${wms[peer]}")
        fi
        running=$count
        while ((running > 0 && $(now_ms) - t0 < seconds * 1000)); do
            sleep 0.25
            for i in "${!programs[@]}"; do
                ((over[i])) && continue
                now=$(now_ms) p=$(cpu_ns "${pids[i]}") x=$(cpu_ns "${servers[i]}") w=$(cpu_ns "${wms[i]}")
                g=$(generation_of "${displays[i]}" "${wids[i]}")
                if ((g < last_g[i] || g < 0)); then
                    over[i]=1 running=$((running - 1))  # a new episode, in a new window
                    if ((samples[i] == 0)); then
                        # Over before the first sample: the whole episode, to now.
                        last_t[i]=$now last_g[i]=$lastGeneration last_p[i]=$p last_x[i]=$x last_w[i]=$w
                    fi
                    continue
                fi
                ((g == lastGeneration)) && { over[i]=1 running=$((running - 1)); }
                samples[i]=$((samples[i] + 1))
                last_t[i]=$now last_g[i]=$g last_p[i]=$p last_x[i]=$x last_w[i]=$w
            done
        done
        t1=$(now_ms)
        if ((with_peer)); then
            peer_p=$((peer_p + $(cpu_ns "$peer_pid") - q0)) peer_x=$((peer_x + $(cpu_ns "${servers[peer]}") - qx0))
            peer_w=$((peer_w + $(cpu_ns "${wms[peer]}") - qw0)) peer_ms=$((peer_ms + t1 - t0))
        fi
        for i in "${!programs[@]}"; do
            k=$i,$c
            sum_p[$k]=$((${sum_p[$k]:-0} + last_p[i] - p0[i])) sum_x[$k]=$((${sum_x[$k]:-0} + last_x[i] - x0[i]))
            sum_w[$k]=$((${sum_w[$k]:-0} + last_w[i] - w0[i])) sum_g[$k]=$((${sum_g[$k]:-0} + last_g[i] - g0[i]))
            sum_ms[$k]=$((${sum_ms[$k]:-0} + last_t[i] - starts[i]))
            rss[$k]=$(peak_rss_kb "${pids[i]}") first[$k]=${firsts[i]}
            log "cell $c round $round: ${labels[i]}: $((last_g[i] - g0[i])) generations in $((last_t[i] - starts[i])) ms$( ((over[i])) && echo " (episode ended$( ((samples[i] == 0)) && echo " before the first sample"))")"
            stop_pid "${pids[i]}"
        done
    done
done

# Shares of one core in %, from nanoseconds over milliseconds.
share() { awk -v ns="$1" -v ms="$2" 'BEGIN { printf "%.2f", (ms > 0 ? ns / 1e4 / ms : 0) }'; }

printf '\n%-34s %4s %8s %9s %8s %8s %8s %8s %10s %8s %7s\n' program cell "gen/s" "episode" "program" "X" "WM" "total" "ms/gen all" "RSS MB" "1st gen"
declare -A night_num night_den
for i in "${!programs[@]}"; do
    for c in $cell_sizes; do
        [[ -n ${sum_ms[$i,$c]:-} ]] || continue  # no episode of this cell size starts so (-m)
        k=$i,$c ms=${sum_ms[$i,$c]}
        gps=$(awk -v g="${sum_g[$k]}" -v ms="$ms" 'BEGIN { printf "%.1f", (ms > 0 ? g * 1000 / ms : 0) }')
        episode=$(awk -v r="$gps" 'BEGIN { printf "%.1f", (r > 0 ? 8000 / r : 0) }')
        p=$(share "${sum_p[$k]}" "$ms") x=$(share "${sum_x[$k]}" "$ms") w=$(share "${sum_w[$k]}" "$ms")
        total=$(awk -v a="$p" -v b="$x" -v d="$w" 'BEGIN { printf "%.2f", a + b + d }')
        per_gen=$(awk -v a="${sum_p[$k]}" -v b="${sum_x[$k]}" -v d="${sum_w[$k]}" -v g="${sum_g[$k]}" \
            'BEGIN { printf "%.3f", (g > 0 ? (a + b + d) / 1e6 / g : 0) }')
        printf '%-34s %4s %8s %8ss %7s%% %7s%% %7s%% %7s%% %10s %8.1f %4s ms\n' "${labels[i]}" "$c" "$gps" "$episode" \
            "$p" "$x" "$w" "$total" "$per_gen" "$(awk -v k="${rss[$k]}" 'BEGIN { print k / 1024 }')" "${first[$k]}"
        night_num[$i]=$(awk -v n="${night_num[$i]:-0}" -v e="$episode" -v t="$total" 'BEGIN { print n + e * t }')
        night_den[$i]=$(awk -v n="${night_den[$i]:-0}" -v e="$episode" 'BEGIN { print n + e }')
        for part in p x w; do
            night_num[$i,$part]=$(awk -v n="${night_num[$i,$part]:-0}" -v e="$episode" -v t="${!part}" 'BEGIN { print n + e * t }')
        done
    done
done
if ((with_peer)); then
    pp=$(share "$peer_p" "$peer_ms") px=$(share "$peer_x" "$peer_ms") pw=$(share "$peer_w" "$peer_ms")
    peer_total=$(awk -v a="$pp" -v b="$px" -v d="$pw" 'BEGIN { printf "%.2f", a + b + d }')
    printf '%-34s %4s %8s %9s %7s%% %7s%% %7s%% %7s%% %10s %8s %7s\n' "${labels[peer]}" - - - "$pp" "$px" "$pw" "$peer_total" - \
        "$(awk -v k="$(peak_rss_kb "$peer_pid")" 'BEGIN { print k / 1024 }')" -
fi

printf '\nA night on %s (cell sizes %s, each for its episode length):\n' "$size" "$cell_sizes"
for i in "${!programs[@]}"; do
    awk -v name="${labels[i]}" -v n="${night_num[$i]}" -v d="${night_den[$i]}" -v np="${night_num[$i,p]}" \
        -v nx="${night_num[$i,x]}" -v nw="${night_num[$i,w]}" -v peer="${peer_total:-0}" 'BEGIN {
        night = d > 0 ? n / d : 0
        printf "%-34s %6.2f%% of a core (program %.2f%%, X %.2f%%, WM %.2f%%)", name, night, np / d, nx / d, nw / d
        if (peer > 0) printf ", %.0f%% of cloudlife'"'"'s %.2f%%", 100 * night / peer, peer
        printf "\n" }'
done
log "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
