#!/bin/bash
# What toruslife --idle costs while it waits: the daemon on a private Xvfb
# with a session bus (so it also serves org.freedesktop.ScreenSaver), an
# idle time longer than the wait, and its CPU time (utime + stime from
# /proc/PID/stat) and context switches (/proc/PID/status) over the wait.
# Usage: bench/idle_wait.sh PROGRAM [SECONDS]   (SECONDS: 600 when left out)
set -u
program=${1:?usage: idle_wait.sh PROGRAM [SECONDS]}
seconds=${2:-600}
# shellcheck source=../tests/e2e/displays.sh
source "$(dirname "$0")/../tests/e2e/displays.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/toruslife-idle-wait.XXXXXX")
pids=()
end_all()
{
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap end_all EXIT
n=$(unanswered_display_number) || { echo "no free display number" >&2; exit 1; }
Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
pids+=("$!")
export DISPLAY=:$n XDG_RUNTIME_DIR=$work
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [[ -S $work/bus ]] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
"$program" --idle=$(((seconds + 59) / 60 + 1)) 2>"$work/daemon.err" &
daemon=$!
pids+=("$daemon")
sleep 1
grep -q 'waiting for' "$work/daemon.err" || { cat "$work/daemon.err" >&2; exit 1; }
ticks() { local f; read -r -a f < <(sed 's/.*) //' "/proc/$daemon/stat"); echo $((f[11] + f[12])); }
switches() { awk '/ctxt_switches/ { s += $2 } END { print s }' "/proc/$daemon/status"; }
t0=$(ticks) c0=$(switches)
sleep "$seconds"
t1=$(ticks) c1=$(switches)
echo "toruslife --idle over $seconds s of waiting: $((t1 - t0)) ticks of CPU (1 tick = 1/$(getconf CLK_TCK) s)," \
    "$((c1 - c0)) context switches; $(grep VmRSS "/proc/$daemon/status" | tr -s ' \t' ' ')"
