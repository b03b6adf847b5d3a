#!/bin/bash
# Times the real program on a private X server (Xvfb with openbox): for a few
# runs, each its own random episode, the generations a second (from the
# window title) and the CPU the program and the X server use (from /proc).
# Usage: bench/time_program.sh [PROGRAM] [RUNS] [SECONDS]
# Run by hand; not one of the tests.

here=$(cd "$(dirname "$0")" && pwd)
E2E_PROGRAM=${1:-$here/../build/toruslife}
runs=${2:-6}
seconds=${3:-5}
source "$here/../tests/e2e/harness.sh"

start_display 1920x1080
xvfb_pid=${e2e_pids[0]}
ticks=$(getconf CLK_TCK)

cpu_ticks()  # user + system ticks of process $1
{
    local stat fields
    stat=$(<"/proc/$1/stat")
    read -r -a fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

printf '%-4s %-10s %12s %12s %12s\n' run window "gen/s" "program cpu" "X cpu" >&2
for ((run = 1; run <= runs; run++)); do
    start_program
    sleep 0.5
    first_gen=$(generation_number)
    first_prog=$(cpu_ticks "$prog_pid")
    first_x=$(cpu_ticks "$xvfb_pid")
    started_ms=$(now_ms)
    sleep "$seconds"
    gens=$(($(generation_number) - first_gen))
    prog=$(($(cpu_ticks "$prog_pid") - first_prog))
    x=$(($(cpu_ticks "$xvfb_pid") - first_x))
    elapsed=$(($(now_ms) - started_ms))
    read -r _ _ width height < <(window_geometry)
    # A new episode within the interval restarts the count: report it as such.
    ((gens < 0)) && gens="(new episode)" || gens=$((gens * 1000 / elapsed))
    printf '%-4s %-10s %12s %11d%% %11d%%\n' "$run" "${width}x$height" "$gens" \
        $((prog * 100000 / ticks / elapsed)) $((x * 100000 / ticks / elapsed)) >&2
    end_with_key
done
