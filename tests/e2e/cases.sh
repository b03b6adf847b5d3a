#!/bin/bash
# End-to-end cases of toruslife: runs the real program in a real window under
# Xvfb and openbox, drives it with xdotool and checks what a user sees.
# Usage: cases.sh CASE PROGRAM
# Each case starts its own X server; a failed check exits non-zero.

E2E_CASE=${1:?usage: cases.sh CASE PROGRAM}
E2E_PROGRAM=${2:?usage: cases.sh CASE PROGRAM}
source "$(dirname "$0")/harness.sh"

# The first window covers the display trimmed to whole cells, at the
# desktop's top-left pixel.
case_window_geometry()
{
    start_display 1920x1080
    start_program
    local geometry
    geometry=$(window_geometry)
    [[ $geometry == "0 0 1920 1080" ]] || fail "window at/size $geometry, expected 0 0 1920 1080"
    end_with_key
}

# On 1366x768 the cell size s (1..5) shows: the window is
# 1366 - 1366 mod s by 768 - 768 mod s.
case_window_geometry_trimmed()
{
    start_display 1366x768
    start_program
    local geometry
    geometry=$(window_geometry)
    log "window at/size $geometry"
    case $geometry in
    "0 0 1366 768" | "0 0 1365 768" | "0 0 1364 768" | "0 0 1365 765") ;;
    *) fail "window at/size $geometry, expected 0 0 and a 1366x768 screen trimmed to whole cells" ;;
    esac
    end_with_key
}

generation_above() { (($(generation_number) > $1)); }

# The title names the generation, and the number goes up.
case_title_counts_generations()
{
    start_display
    start_program
    local first later
    first=$(generation_number)
    wait_for 3000 generation_above "$first" || fail "the generation in the title stays at $first"
    later=$(generation_number)
    log "title went from Gen=$first to Gen=$later"
    title_is_generation || fail "title '$(xdotool getwindowname "$prog_wid")'"
    end_with_key
}

# The picture holds black and the colours of the live slots only, and the
# pixel row 0 and column 0 stay black.
case_screenshot_colours()
{
    require_tools import convert
    start_display
    start_program
    sleep 0.5
    import -window root "$e2e_tmp/shot.png" || fail "no screenshot"
    alive "$prog_pid" || fail "the program ended by itself"
    local allowed=" 000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 FF5555 5555FF 55FF55 55FFFF FF55FF "
    local colours colour
    colours=$(convert "$e2e_tmp/shot.png" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#')
    [[ $(wc -w <<<"$colours") -ge 2 ]] || fail "no live cell on screen: only $colours"
    for colour in $colours; do
        [[ $allowed == *" $colour "* ]] || fail "colour #$colour on screen"
    done
    log "colours on screen: ${colours//$'\n'/ }"
    for edge in 1920x1+0+0 1x1080+0+0; do
        colours=$(convert "$e2e_tmp/shot.png" -crop "$edge" +repage -unique-colors -depth 8 txt:- |
            grep -o '#[0-9A-F]\{6\}' | tr -d '#')
        [[ $colours == 000000 ]] || fail "the edge $edge holds ${colours//$'\n'/ }"
    done
    end_with_key
}

# A letter, Shift alone and a cursor key each end the program with 0 and
# within a second.
case_keys_end_it()
{
    start_display
    local key
    for key in a Shift_L Left; do
        start_program
        log "key $key"
        press_key_to_end "$key"
    done
}

# A button held at a mouse read ends the program, while it is held (a
# click is too short for a read to see it).
case_held_button_ends_it()
{
    start_display
    start_program
    xdotool mousedown 1
    expect_exit_within 2000 0
    xdotool mouseup 1
}

pointer_at()
{
    # shellcheck disable=SC2034  # set by the eval with the rest
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    [[ "$X $Y" == "$1 $2" ]]
}

# The pointer starts parked at the window's (0,0), the desktop's top-left
# pixel. 30 pixels in both axes is no exit; 31 in one axis is.
case_pointer_movement()
{
    start_display
    start_program
    pointer_at 0 0 || fail "pointer not parked at 0,0: $(xdotool getmouselocation)"
    xdotool mousemove 30 30
    expect_running_after 1500
    end_with_key
    local move dx dy
    for move in "31 0" "0 31"; do
        read -r dx dy <<<"$move"
        start_program
        pointer_at 0 0 || fail "pointer not parked at 0,0: $(xdotool getmouselocation)"
        log "pointer to $dx,$dy"
        xdotool mousemove "$dx" "$dy"
        expect_exit_within 2000 0
    done
}

# Turning the wheel either way is no exit.
case_wheel_keeps_it_running()
{
    start_display
    start_program
    xdotool click 4
    xdotool click 5
    expect_running_after 1500
    end_with_key
}

# Another window becoming the active one ends the program.
case_focus_loss_ends_it()
{
    start_display
    xlogo >"$e2e_tmp/xlogo.log" 2>&1 &
    started "$!"
    # xlogo sets no _NET_WM_PID; it is the only one of its name on this display.
    wait_for 15000 managed_window xlogo || fail "no xlogo window"
    local logo_wid=$managed_wid
    start_program
    xdotool windowactivate "$logo_wid"
    expect_exit_within 2000 0
}

# The window manager's close request ends the program with 0.
case_window_manager_close_ends_it()
{
    start_display
    start_program
    wmctrl -i -c "$prog_wid"
    expect_exit_within 2000 0
}

# SIGTERM and SIGINT end the program with 0. A job that a script starts in
# the background inherits SIGINT ignored, and the program keeps that, so
# SIGINT's run gets the default disposition back through env first.
case_signals_end_it()
{
    start_display
    local signal program=$E2E_PROGRAM
    printf '#!/bin/sh\nexec env --default-signal=INT "%s" "$@"\n' "$program" >"$e2e_tmp/with-sigint"
    chmod +x "$e2e_tmp/with-sigint"
    for signal in TERM INT; do
        [[ $signal == INT ]] && E2E_PROGRAM=$e2e_tmp/with-sigint
        start_program
        log "SIG$signal"
        kill -s "$signal" "$prog_pid"
        expect_exit_within 2000 0
    done
    E2E_PROGRAM=$program
}

# Without a display, or with one that no server answers, the program says so
# in one line on standard error and ends with 1.
case_no_display()
{
    local run rc took start n=239
    while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do ((n--)); done
    for run in "-u DISPLAY" "DISPLAY=:$n"; do
        start=$(now_ms)
        # shellcheck disable=SC2086
        timeout 10 env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR $run \
            "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err"
        rc=$?
        took=$(($(now_ms) - start))
        log "$run: exit $rc after $took ms: $(<"$e2e_tmp/prog.err")"
        [[ $rc -eq 1 ]] || fail "$run: exit status $rc, expected 1"
        ((took < 5000)) || fail "$run: took $took ms"
        [[ ! -s $e2e_tmp/prog.out ]] || fail "$run: wrote to standard output"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$run: not exactly one line on standard error"
        grep -q '^toruslife: cannot open a window: .' "$e2e_tmp/prog.err" || fail "$run: unexpected message"
    done
}

# A run of a few seconds, ended by a key, writes nothing to standard output
# or standard error.
case_silent_run()
{
    start_display
    start_program
    expect_running_after 2000
    expect_no_output
    end_with_key
}

declare -F "case_$E2E_CASE" >/dev/null || fail "no case named $E2E_CASE"
"case_$E2E_CASE"
log "PASS: $E2E_CASE"
