#!/bin/bash
# End-to-end case of toruslife as a native Wayland client: Weston's x11
# backend nested on Xvfb (its headless backend has no seat, which SDL 2.26
# does not survive) and the program started with WAYLAND_DISPLAY only.
# Usage: wayland.sh PROGRAM
E2E_PROGRAM=${1:?usage: wayland.sh PROGRAM}
source "$(dirname "$0")/harness.sh"
e2e_tool_package[weston]=weston

live_colours=$e2e_live_colours

live_colour_count()
{
    import -window root "$e2e_tmp/wayland.png" 2>/dev/null || return 1
    local colour count=0
    for colour in $(convert "$e2e_tmp/wayland.png" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#'); do
        [[ $live_colours == *" $colour "* ]] && ((count++))
    done
    echo "$count"
}

cells_on_screen() { (($(live_colour_count) >= 2)); }

case_wayland()
{
    require_tools weston import convert
    start_display 1280x800
    local runtime=$e2e_tmp/runtime
    mkdir -m 700 "$runtime"
    # Weston's own pointer follows the X pointer only once it has entered
    # its window: park the pointer outside, start Weston, then move in.
    xdotool mousemove 1279 799
    XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket=wayland-e2e \
        --width=1024 --height=600 --idle-time=0 >"$e2e_tmp/weston.log" 2>&1 &
    started "$!"
    wait_for 15000 test -S "$runtime/wayland-e2e" || fail "weston did not come up"
    wait_for 15000 managed_window weston-1 || fail "no weston window"
    local wid=$managed_wid
    sleep 1  # the shell and its panel come up
    xdotool mousemove --window "$wid" 300 300
    sleep 0.2
    xdotool mousemove --window "$wid" 512 320
    sleep 0.2

    # Nothing but Wayland: no X display for the program.
    prog_started_ms=$(now_ms)
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-e2e \
        "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_for 10000 cells_on_screen || fail "no live cells in Weston's output (alive: $(alive "$prog_pid" && echo yes || echo no))"
    log "cells in Weston's output after $(($(now_ms) - prog_started_ms)) ms"
    expect_running_after 1500
    expect_no_output
    # Weston gives the new window the keyboard focus; a key ends the program.
    xdotool key x
    expect_exit_within 2000 0

    # With an X display there too, a window of its own is still a Wayland
    # window: none appears on the X display.
    prog_started_ms=$(now_ms)
    env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-e2e \
        "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_for 10000 cells_on_screen || fail "no live cells in Weston's output with DISPLAY set too"
    ! xdotool search --pid "$prog_pid" >/dev/null 2>&1 || fail "an X window with DISPLAY and WAYLAND_DISPLAY set"
    expect_running_after 1000
    xdotool key x
    expect_exit_within 2000 0
}

# A compositor without a seat (Weston's headless backend) is a window that
# cannot be opened: one line and 1, where SDL's own start would crash.
case_wayland_without_seat()
{
    require_tools weston
    local runtime=$e2e_tmp/runtime-headless
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wayland-headless \
        --idle-time=0 >"$e2e_tmp/weston-headless.log" 2>&1 &
    started "$!"
    wait_for 15000 test -S "$runtime/wayland-headless" || fail "headless weston did not come up"
    expect_cannot_open_window "headless weston" -u DISPLAY -u SDL_VIDEODRIVER \
        XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-headless
    grep -q 'offers no seat' "$e2e_tmp/prog.err" || fail "the reason does not name the missing seat"
}

# With no compositor behind WAYLAND_DISPLAY the program gives its own one
# line, with a reason, and nothing from the library it probed.
case_wayland_unreachable()
{
    expect_cannot_open_window "WAYLAND_DISPLAY=garbage" -u DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER WAYLAND_DISPLAY=garbage
}

case_wayland
case_wayland_without_seat
case_wayland_unreachable
log "PASS: wayland"
