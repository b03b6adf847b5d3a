#!/bin/bash
# toruslife --idle under the sanitizers (a build with TORUSLIFE_SANITIZE),
# under Xvfb and openbox with a session bus: the daemon starts its saver
# (the same sanitized program) after a second of idleness, serves an
# inhibitor, a key ends the saver, the saver comes again, and SIGTERM ends
# both with 0. A sanitizer report changes an exit status or shows on
# standard error, and fails the run.
# Usage: idle.sh PROGRAM
# The caller sets ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS.

E2E_PROGRAM=${1:?usage: idle.sh PROGRAM}
source "$(dirname "$0")/../e2e/harness.sh"
require_tools dbus-daemon gdbus pgrep

start_display 320x240
dbus-daemon --session --nofork --nopidfile --address="unix:path=$e2e_tmp/bus" >"$e2e_tmp/bus.log" 2>&1 &
started "$!"
wait_for 10000 test -S "$e2e_tmp/bus" || fail "the session bus did not come up"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$e2e_tmp/bus XDG_RUNTIME_DIR=$e2e_tmp
"$E2E_PROGRAM" --idle=1s >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
prog_pid=$!
started "$prog_pid"
daemon=$prog_pid
wait_for 15000 grep -q 'waiting for' "$e2e_tmp/prog.err" || fail "the daemon did not start: $(<"$e2e_tmp/prog.err")"
saver() { saver_pid=$(pgrep -P "$daemon" | head -n 1); [[ -n $saver_pid ]]; }

# An inhibitor taken and given back through the service; then the saver.
cookie=$(gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /ScreenSaver \
    --method org.freedesktop.ScreenSaver.Inhibit e2e test) || fail "Inhibit failed"
log "Inhibit: $cookie (dropped as gdbus leaves the bus)"
xdotool mousemove 10 10 mousemove 12 12
for round in first again; do
    wait_for 30000 saver || fail "no saver ($round) within 30 s"
    sleep 3  # the sanitized saver starts slowly
    log "$round saver: $saver_pid"
    xdotool key x
    wait_for 10000 eval '[[ ! -d /proc/$saver_pid ]]' || fail "a key did not end the saver ($round)"
    alive "$daemon" || fail "the daemon ended with the saver: $(<"$e2e_tmp/prog.err")"
done
wait_for 30000 saver || fail "no third saver within 30 s"
sleep 2
kill -TERM "$daemon"
wait_for 10000 eval '! alive $daemon' || fail "the daemon still runs 10 s after SIGTERM"
wait "$daemon"
status=$?
forget_pid "$daemon"
((status == 0)) || fail "the daemon ended with $status after SIGTERM: $(tail -c 2000 "$e2e_tmp/prog.err")"
(($(wc -l <"$e2e_tmp/prog.err") == 1)) || fail "more than the start line: $(tail -c 2000 "$e2e_tmp/prog.err")"
grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ' "$e2e_tmp/prog.err" >&2 &&
    fail "a sanitizer report above"
log "PASS: the idle daemon under the sanitizers"
