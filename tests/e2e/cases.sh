#!/bin/bash
# End-to-end cases of toruslife: runs the real program in a real window under
# Xvfb and openbox, drives it with xdotool and checks what a user sees.
# Usage: cases.sh CASE PROGRAM [HOOK [CLOSER]]
# HOOK is the test hook library (hooks/e2e_hook.cpp) that some cases preload,
# CLOSER the close_near_end helper.
# Each case starts its own X server; a failed check exits non-zero.

E2E_CASE=${1:?usage: cases.sh CASE PROGRAM [HOOK [CLOSER]]}
E2E_PROGRAM=${2:?usage: cases.sh CASE PROGRAM [HOOK [CLOSER]]}
E2E_HOOK=${3:-}
E2E_CLOSER=${4:-}
source "$(dirname "$0")/harness.sh"

# The colours of the screenshot $1, optionally of its region $2 (convert
# -crop geometry), as hexadecimal words.
colours_of()
{
    local crop=()
    [[ -n ${2:-} ]] && crop=(-crop "$2" +repage)
    convert "$1" "${crop[@]}" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

# Fails unless the region $2 of the screenshot $1 is all black ($3 names
# the screenshot in the message).
expect_black()
{
    local colours
    colours=$(colours_of "$1" "$2")
    [[ $colours == 000000 ]] || fail "the region $2 of $3 holds ${colours//$'\n'/ }"
}

# Fails unless the screenshot $1 shows the program's colours only (black and
# the live slots) and its pixel row 0 and column 0 are black, as the
# program's picture is ($2 names it in the messages).
expect_picture_colours()
{
    local colour width height
    for colour in $(colours_of "$1"); do
        [[ $e2e_picture_colours == *" $colour "* ]] || fail "colour #$colour in $2"
    done
    read -r width height < <(identify -format '%w %h\n' "$1")
    expect_black "$1" "${width}x1+0+0" "$2"
    expect_black "$1" "1x${height}+0+0" "$2"
}

# The window covers the whole display, at the desktop's top-left pixel.
case_window_geometry()
{
    start_display 1920x1080
    start_program
    local geometry
    geometry=$(window_geometry)
    [[ $geometry == "0 0 1920 1080" ]] || fail "window at/size $geometry, expected 0 0 1920 1080"
    end_with_key
}

# The episode's grid of whole cells is the top-left part of the window, and
# the rest of the window is black: on 1366x768 at cell size 5 the grid is
# 1365x765, so pixel column 1365 and rows 765 to 767 stay black. The cell
# size follows from the second the program starts in
# (TORUSLIFE_WAIT_FOR_CELL_SIZE waits for one that draws 5).
case_window_geometry_trimmed()
{
    require_tools import convert
    [[ -x ${TORUSLIFE_WAIT_FOR_CELL_SIZE:-} ]] ||
        fail "this case needs TORUSLIFE_WAIT_FOR_CELL_SIZE (the toruslife_wait_for_cell_size program)"
    start_display 1366x768
    "$TORUSLIFE_WAIT_FOR_CELL_SIZE" 5 >/dev/null
    start_program
    local geometry
    geometry=$(window_geometry)
    [[ $geometry == "0 0 1366 768" ]] || fail "window at/size $geometry, expected 0 0 1366 768"
    sleep 1
    import -window root "$e2e_tmp/shot.png" || fail "no screenshot"
    (($(colours_of "$e2e_tmp/shot.png" 1365x765+0+0 | wc -l) >= 2)) || fail "no live cell in the grid"
    expect_black "$e2e_tmp/shot.png" 1x768+1365+0 "the screen (the margin right of the grid)"
    expect_black "$e2e_tmp/shot.png" 1366x3+0+765 "the screen (the margin below the grid)"
    end_with_key
}

# What the screen shows is exactly the program's frame at every cell size
# (the program's own window on a 24-bit display, with its shared-memory
# frame): whether the changed cells went as the X server's fills of their
# spans or as copies of dirty rectangles, no pixel is stale or wrong (the
# frame being its image, or its cell layer's cells where those lead the
# image: see frame_on_screen.cpp). At cell size 1 the image holds the last
# picture while the generations after it wait in the pixel layer. With
# the program stopped (SIGSTOP) and the X server given time for the requests
# sent, the screen must equal the frame at least once in ten tries: a stop
# that falls in the pause finds them equal, one while a generation is
# painted may not, and a pixel sent wrong stays wrong in every try.
case_screen_is_the_frame()
{
    [[ -x ${TORUSLIFE_WAIT_FOR_CELL_SIZE:-} && -x ${TORUSLIFE_FRAME_ON_SCREEN:-} ]] ||
        fail "this case needs TORUSLIFE_WAIT_FOR_CELL_SIZE and TORUSLIFE_FRAME_ON_SCREEN"
    start_display 1920x1080
    local cell try verdict status
    for cell in 1 2 3 4 5; do
        "$TORUSLIFE_WAIT_FOR_CELL_SIZE" "$cell" >/dev/null
        start_program
        sleep 1.5
        verdict=""
        for try in 1 2 3 4 5 6 7 8 9 10; do
            kill -STOP "$prog_pid"
            sleep 0.2
            verdict=$("$TORUSLIFE_FRAME_ON_SCREEN" "$prog_pid" "$cell" 2>&1)
            status=$?
            kill -CONT "$prog_pid"
            ((status == 0)) && break
            ((status == 1)) || fail "cell size $cell: cannot compare the screen with the frame: $verdict"
            verdict="differs: $verdict"
            sleep 0.$((RANDOM % 10))
        done
        [[ $verdict != differs:* ]] || fail "cell size $cell: the screen $verdict in all ten tries"
        log "cell size $cell: the screen is the frame (try $try: $verdict)"
        end_with_key
    done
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
    local colours
    colours=$(colours_of "$e2e_tmp/shot.png")
    [[ $(wc -w <<<"$colours") -ge 2 ]] || fail "no live cell on screen: only $colours"
    log "colours on screen: ${colours//$'\n'/ }"
    expect_picture_colours "$e2e_tmp/shot.png" "the screen"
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

# Another window made active by a program (no key, no button) ends
# nothing: the keyboard and the pointer stay the program's, and a key
# still ends it.
case_focus_loss_keeps_it_running()
{
    start_display
    local logo_wid
    start_xlogo
    start_program
    xdotool windowactivate "$logo_wid"
    xdotool windowfocus "$logo_wid"
    expect_running_after 2000
    end_with_key
}

# awesome in place of openbox. It gives the X focus with the time of the
# last event it saw, and X refuses that while our window, which took the
# focus later, holds it (in most runs of this case); it names the other
# window active all the same (_NET_ACTIVE_WINDOW), which ends nothing. Two
# xlogos, one active as the program starts, then the other activated.
case_activation_under_awesome_keeps_it_running()
{
    require_tools awesome
    start_display
    stop_pid "$wm_pid"
    HOME=$e2e_tmp XDG_CONFIG_HOME=$e2e_tmp/config XDG_CACHE_HOME=$e2e_tmp awesome >"$e2e_tmp/awesome.log" 2>&1 &
    started "$!"
    wait_for 15000 awesome_runs || fail "awesome did not start"
    local first second settled_window
    xlogo -name toruslife-e2e-first -geometry 200x200+100+100 >/dev/null 2>&1 &
    started "$!"
    wait_for 15000 managed_window toruslife-e2e-first || fail "no first xlogo"
    first=$managed_wid
    xlogo -name toruslife-e2e-second -geometry 200x200+400+100 >/dev/null 2>&1 &
    started "$!"
    wait_for 15000 managed_window toruslife-e2e-second || fail "no second xlogo"
    second=$managed_wid
    xdotool windowactivate --sync "$first"
    xdotool windowactivate --sync "$second"
    # Under load awesome goes on acting on those requests for a while (the
    # active window flips between the two), and a flip after the program's
    # start would rightly end it: the program starts once the active window
    # has settled, and the other one is activated.
    wait_for 15000 active_window_settled || fail "awesome's active window does not settle"
    [[ $settled_window == "$second" ]] || first=$second
    start_program
    expect_running_after 500
    xdotool windowactivate "$first"
    expect_running_after 2000
    end_with_key
}

awesome_runs() { [[ $(wmctrl -m 2>/dev/null | sed -n 's/^Name: //p') == awesome ]]; }

# True once the window manager's active window has stayed the same for half
# a second; it goes to settled_window.
active_window_settled()
{
    local i
    settled_window=$(xdotool getactivewindow 2>/dev/null) || return 1
    for ((i = 0; i < 5; i++)); do
        sleep 0.1
        [[ $(xdotool getactivewindow 2>/dev/null) == "$settled_window" ]] || return 1
    done
}

# The window is one no window manager handles (override-redirect), so a
# request to close it comes from a client that asks as a window manager
# does (WM_DELETE_WINDOW); it ends the program with 0.
case_window_manager_close_ends_it()
{
    [[ -x $E2E_CLOSER ]] || fail "this case needs the close_near_end helper (toruslife_e2e_close_near_end; cases.sh CASE PROGRAM HOOK CLOSER)"
    start_display
    start_program
    local outcome
    outcome=$(timeout 10 "$E2E_CLOSER" "$prog_wid" 0 0)
    [[ $outcome == delivered* ]] || fail "the close request did not reach the window: $outcome"
    expect_exit_within 2000 0
}

# A pager's or wmctrl's close request goes to the root window for the
# window manager (_NET_CLOSE_WINDOW), and no manager handles our window:
# the program hears it there and ends with 0.
case_root_close_request_ends_it()
{
    start_display
    start_program
    expect_running_after 300
    wmctrl -i -c "$prog_wid" || fail "wmctrl -i -c $prog_wid failed"
    expect_exit_within 2000 0
}

# WM_DELETE_WINDOW sent straight to the program's current window ends it
# every time: ten requests, at the start of an episode, in its middle and
# within its last generations, when the next episode is about to replace
# the window (the test hook cuts the pauses). A request whose window went
# before the X server took it reached nobody, and is tried again. Then five
# _NET_CLOSE_WINDOW requests to the root window within the last generation.
case_window_manager_close_every_time()
{
    require_hook
    [[ -x $E2E_CLOSER ]] || fail "this case needs the close_near_end helper (toruslife_e2e_close_near_end; cases.sh CASE PROGRAM HOOK CLOSER)"
    start_display 640x480
    local hits=0 late=0 tries=0 deadline from delay outcome wid
    local -a froms=(1 2 400 7990 8000 8000 8000 8000 8000 8000) delays=(0 0 0 0 0 200 400 600 800 1000)
    deadline=$(($(now_ms) + 90000))
    while ((hits < 10 && $(now_ms) < deadline)); do
        start_program_with env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0
        from=${froms[hits]}
        delay=${delays[hits]}
        while alive "$prog_pid"; do
            wait_for 5000 current_window || expect_program_alive "by itself"
            wid=$prog_wid
            outcome=$(timeout 30 "$E2E_CLOSER" "$wid" "$from" "$delay")
            ((++tries))
            case $outcome in
            delivered*)
                log "close request $((hits + 1)) (${delay} us after Gen=$from) reached window $wid"
                expect_exit_within 2000 0
                ((++hits))
                break
                ;;
            gone*)
                ((++late))
                wait_for 2000 program_has_window_besides "$wid"
                ;;
            *) log "window $wid: $outcome" ;;
            esac
        done
    done
    [[ -n $prog_pid ]] && alive "$prog_pid" && end_with_key
    log "$hits close requests reached a window and each ended the program; $late came after their window had gone ($tries tries)"
    ((hits == 10)) || fail "only $hits of 10 close requests reached a window in 90 s"
    # The same through the root window, as pagers ask: such a request
    # arrives even when its window has just been replaced.
    # An episode without pauses may end before the helper watches its
    # window (on a busy machine): the next episode's window is asked then.
    for delay in 0 250 500 750 1000; do
        start_program_with env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0
        outcome=""
        while [[ $outcome != delivered* ]]; do
            wait_for 5000 current_window || expect_program_alive "by itself"
            wid=$prog_wid
            outcome=$(timeout 30 "$E2E_CLOSER" "$wid" 8000 "$delay" root)
            case $outcome in
            delivered*) ;;
            "ended before"*) wait_for 2000 program_has_window_besides "$wid" ;;
            *) fail "the close request through the root window: $outcome" ;;
            esac
        done
        log "_NET_CLOSE_WINDOW ${delay} us after Gen=8000"
        expect_exit_within 2000 0
    done
}

# Another client destroying the window (xdotool windowclose) leaves SDL
# drawing into a window that is gone, which X answers with errors: the
# program ends with 0 as on a close request and writes nothing.
case_window_destroyed_by_another_client()
{
    start_display
    start_program
    expect_running_after 300
    xdotool windowclose "$prog_wid"
    expect_exit_within 2000 0
    expect_no_output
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
    local n
    n=$(unanswered_display_number) || fail "every display number tried has a server"
    expect_cannot_open_window "no DISPLAY" -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR
    expect_cannot_open_window "DISPLAY=:$n" -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=":$n"
}

# ---- Hostile desktops ------------------------------------------------------

# A display wider than the largest window X allows (16384 pixels): the window
# covers its top-left 16384 pixels and runs.
case_huge_display()
{
    start_display 20480x1200
    start_program
    local geometry first
    geometry=$(window_geometry)
    log "window at/size $geometry"
    [[ $geometry == "0 0 16384 1200" ]] || fail "window at/size $geometry, expected 0 0 16384 1200"
    first=$(generation_number)
    wait_for 10000 generation_above "$first" || fail "the generation in the title stays at $first"
    log "title went from Gen=$first to Gen=$(generation_number)"
    end_with_key
}

# A modifier already held when the program starts ends nothing, nor does its
# release; pressing it again once the window is up ends the program.
case_modifier_held_at_start()
{
    start_display
    local key
    for key in Shift_L Control_L Super_L; do
        log "$key held from before the start"
        xdotool keydown "$key"
        start_program
        expect_running_after 1500
        xdotool keyup "$key"
        expect_running_after 500
        press_key_to_end "$key"
    done
}

# The program's window now: one of its windows that still exists.
current_window()
{
    local wid
    for wid in $(xdotool search --pid "$prog_pid" 2>/dev/null); do
        xdotool getwindowname "$wid" >/dev/null 2>&1 && { prog_wid=$wid; return 0; }
    done
    return 1
}

program_has_window_besides()
{
    xdotool search --pid "$prog_pid" 2>/dev/null | grep -qvx "$1"
}

# A close request that reaches the episode's window in its last
# generation (Gen=8000), when the window may be about to be replaced, still
# ends the program with 0. The test hook cuts the pauses to nothing, so an
# episode takes seconds; close_near_end sends the request a chosen delay
# after the title shows Gen=8000 and says whether it reached the window
# before the window went. One that came too late reached nobody: the program
# goes on, and the next episode is the next try. Every other try is 0 to
# 600 us after the title; on the others the delay goes up after a request
# that arrived and down after one that came too late, so that they gather at
# the last moment a request can still arrive.
case_close_at_episode_end()
{
    require_hook
    [[ -x $E2E_CLOSER ]] || fail "this case needs the close_near_end helper (toruslife_e2e_close_near_end; cases.sh CASE PROGRAM HOOK CLOSER)"
    start_display 640x480
    local edge=500 step=150 tries=0 hits=0 late=0 deadline wid delay outcome
    deadline=$(($(now_ms) + 45000))
    while ((hits < 8 && $(now_ms) < deadline)); do
        [[ -n $prog_pid ]] || start_program_with env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0
        wait_for 5000 current_window || expect_program_alive "by itself"
        wid=$prog_wid
        delay=$((tries % 2 ? edge : tries / 2 % 4 * 200))
        outcome=$(timeout 30 "$E2E_CLOSER" "$wid" 8000 "$delay")
        alive "$prog_pid" || [[ $outcome == delivered* ]] || expect_program_alive "by itself"
        case $outcome in
        delivered*)
            log "close ${delay} us after Gen=8000 reached window $wid"
            expect_exit_within 2000 0
            ((++hits))
            ((tries++ % 2)) && edge=$((edge + step))
            ;;
        gone*)
            ((++late))
            log "close ${delay} us after Gen=8000 came after window $wid had gone"
            wait_for 2000 program_has_window_besides "$wid"
            ((tries++ % 2)) && edge=$((edge > step ? edge - step : 0))
            ;;
        *) log "window $wid: $outcome" ;;
        esac
    done
    [[ -n $prog_pid ]] && end_with_key
    log "$hits closes reached a window and ended the program, $late came too late"
    ((hits >= 3)) || fail "only $hits close requests reached a window in 45 s"
}

# The X server going away ends the program with 1 and one line that says so.
case_server_death()
{
    start_display
    start_program
    expect_running_after 300
    kill -TERM "$xvfb_pid"
    wait_for 5000 program_ended || fail "the program still runs 5 s after its X server went"
    local rc=0
    wait "$prog_pid" || rc=$?
    forget_pid "$prog_pid"
    prog_pid=""
    ((rc == 1)) || fail "exit status $rc, expected 1"
    [[ $(<"$e2e_tmp/prog.err") == "toruslife: lost the connection to the X display $DISPLAY" ]] ||
        fail "standard error: $(<"$e2e_tmp/prog.err")"
}

# With standard output and standard error closed, the program's X connection
# must not take their place: when the X server dies it ends with 1, not of
# SIGPIPE (141) and not hanging.
case_closed_output_server_death()
{
    start_display
    # shellcheck disable=SC2119  # no words before the program
    start_program_with_output_closed
    expect_running_after 300
    log "stopping the X server $xvfb_pid"
    kill -TERM "$xvfb_pid"
    expect_exit_within 5000 1
}

# With standard error (or, for --help, standard output) a pipe whose reader
# has gone, a failure still ends the program with status 1, not by SIGPIPE
# (141): no display to reach, --help that cannot be written, the X server's
# death. The pipe is a FIFO left without a reader, so no race decides when
# the reader goes.
case_closed_pipe_output()
{
    start_display
    local pipe=$e2e_tmp/pipe rw w n
    mkfifo "$pipe"
    exec {rw}<>"$pipe"
    exec {w}>"$pipe"
    exec {rw}<&-
    n=$(unanswered_display_number) || fail "no display number without a server"
    timeout 10 env DISPLAY=":$n" "$E2E_PROGRAM" >/dev/null 2>&"$w"
    run_status=$?
    [[ $run_status -eq 1 ]] || fail "no display, standard error a closed pipe: status $run_status, expected 1"
    timeout 10 "$E2E_PROGRAM" --help >&"$w"
    run_status=$?
    [[ $run_status -eq 1 ]] || fail "--help into a closed pipe: status $run_status, expected 1"
    prog_started_ms=$(now_ms)
    "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>&"$w" &
    prog_pid=$!
    started "$prog_pid"
    wait_until_program_runs
    log "stopping the X server $xvfb_pid"
    kill -TERM "$xvfb_pid"
    expect_exit_within 5000 1
    exec {w}>&-
}

# Reads the hook's lines from the descriptor $2 until the one of process $1
# comes, within 10 s. Lines of other processes that inherited the preload
# (a D-Bus helper that a library starts, still writing from an earlier run)
# are skipped.
wait_for_main_of()
{
    local line deadline=$(($(now_ms) + 10000))
    while (($(now_ms) < deadline)); do
        read -r -t 10 -u "$2" line || return 1
        [[ $line == "main $1" ]] && return 0
        log "skipped '$line' in the hook's pipe"
    done
    return 1
}

# A termination signal 1 to 10 ms after the program's main started (the test
# hook says when) ends it with 0, never with the default action (143). A run
# started with SIGINT and SIGHUP ignored (nohup, a background job) keeps
# them ignored; SIGTERM still ends it with 0.
case_early_signals()
{
    require_hook
    start_display
    local fifo=$e2e_tmp/main.fifo fd delay signal
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    for delay in 0.001 0.002 0.005 0.01; do
        prog_started_ms=$(now_ms)
        env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_MAIN_FIFO="$fifo" \
            "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
        prog_pid=$!
        started "$prog_pid"
        wait_for_main_of "$prog_pid" "$fd" || fail "the program's main did not start within 10 s"
        sleep "$delay"
        log "SIGTERM $delay s after main started"
        kill -TERM "$prog_pid"
        expect_exit_within 3000 0
    done
    exec {fd}<&-
    # shellcheck disable=SC2016  # $0 is the inner shell's
    start_program_with bash -c 'trap "" INT HUP; exec "$0"'
    for signal in INT HUP; do
        log "SIG$signal, inherited ignored"
        kill -s "$signal" "$prog_pid"
        expect_running_after 700
    done
    kill -TERM "$prog_pid"
    expect_exit_within 2000 0
}

# Processes that carry the environment variable NAME=VALUE.
processes_with_env()
{
    local environ
    for environ in /proc/[0-9]*/environ; do
        grep -qasxF "$1" <(tr '\0' '\n' <"$environ" 2>/dev/null) && echo "${environ//[^0-9]/}"
    done
}

# With no session bus (DBUS_SESSION_BUS_ADDRESS unset) and dbus-x11's
# dbus-launch installed, nothing starts one: when the program has ended, no
# process that inherited its environment (dbus-launch, a dbus-daemon) is
# left, and nothing was written to ~/.dbus.
case_no_session_bus()
{
    require_tools dbus-launch
    start_display
    local home=$e2e_tmp/home mark="TORUSLIFE_E2E_MARK=$$.$RANDOM" left
    mkdir "$home"
    start_program_with env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" "$mark"
    expect_running_after 500
    end_with_key
    sleep 0.3
    left=$(processes_with_env "$mark")
    [[ -z $left ]] || fail "processes left by the program: $(ps -o pid=,args= -p "${left//$'\n'/,}")"
    [[ ! -e $home/.dbus ]] || fail "the program's run wrote $(find "$home/.dbus" | head -3)"
}

# SDL's window-less video drivers cannot show anything: with a display there,
# the program says in one line that it cannot open a window and ends with 1.
case_video_driver_without_window()
{
    start_display
    local driver
    for driver in dummy offscreen; do
        expect_cannot_open_window "SDL_VIDEODRIVER=$driver" SDL_VIDEODRIVER=$driver
    done
}

# The sum of every kind of X resource that the program holds in the X
# server (xrestop, by the X-Resource extension): windows, graphics contexts,
# colour maps, pixmaps and the rest.
x_resources_of_program()
{
    xrestop -b -m 1 | awk -v pid="$prog_pid" '
        /PID:/ { line = $0; sub(/.*PID: */, "", line); sub(/ .*/, "", line); mine = (line == pid); next }
        mine && /^[ \t]+[a-zA-Z ]+: [0-9]+$/ && !/bytes|res_/ { total += $NF }
        END { print total + 0 }'
}

# The X resources of the program stay flat from episode to episode: each
# window's colour map, graphics context and image go with it. The hook cuts
# the pauses, so that the episodes pass in seconds.
case_resources_flat_over_episodes()
{
    require_hook
    require_tools xrestop
    start_display 1024x768
    start_program_with env LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0
    local before after
    watch_episodes 2 60000
    before=$(x_resources_of_program)
    watch_episodes 15 80000
    after=$(x_resources_of_program)
    log "X resources of the program: $before after its first episodes, $after after $episodes more"
    ((episodes >= 8)) || fail "only $episodes episodes ended in 80 s"
    ((after <= before + 2)) || fail "X resources grew from $before to $after over $episodes episodes"
    end_with_key
}

# A video driver's name from the environment reaches standard error quoted
# and cut, also inside SDL's own message about it: printable ASCII only, one
# short line.
case_video_driver_name_quoted()
{
    local name
    name=$'\e[2J\e]0;owned\a'$(printf 'x%.0s' {1..200})
    expect_cannot_open_window "SDL_VIDEODRIVER=\\e[2J..." -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER="$name"
    ! LC_ALL=C grep -q '[^ -~]' "$e2e_tmp/prog.err" || fail "a byte that is not printable ASCII: $(od -c "$e2e_tmp/prog.err" | head -3)"
    (($(wc -c <"$e2e_tmp/prog.err") < 200)) || fail "a line of $(wc -c <"$e2e_tmp/prog.err") bytes"
    grep -qF '\x1b[2J' "$e2e_tmp/prog.err" || fail "the name is not quoted: $(<"$e2e_tmp/prog.err")"
}

# Under a limit of open files too low for a connection to the X server
# (ulimit -n 4), standalone and as a guest, the one line says so.
case_descriptor_limit()
{
    start_display
    local arguments
    for arguments in "" --root; do
        (
            # Descriptors inherited from the test runner would count against the limit.
            for fd in /proc/"$BASHPID"/fd/*; do
                fd=${fd##*/}
                ((fd > 2)) && eval "exec $fd>&-"
            done
            ulimit -n 4 && exec timeout 10 "$E2E_PROGRAM" $arguments
        ) >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err"
        run_status=$?
        log "ulimit -n 4, '$arguments': status $run_status: $(<"$e2e_tmp/prog.err")"
        [[ $run_status -eq 1 ]] || fail "ulimit -n 4: status $run_status, expected 1"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "ulimit -n 4: not one line"
        grep -q 'too few file descriptors left: .* (ulimit -n)' "$e2e_tmp/prog.err" || fail "ulimit -n 4: $(<"$e2e_tmp/prog.err")"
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

# ---- The command line ----------------------------------------------------

# Runs the program once with the arguments given (after any VAR=value words,
# which go to its environment) and waits for it, at most 10 s; its status
# goes to run_status, its output to prog.out and prog.err.
run_to_end()
{
    timeout 10 env "$@" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err"
    run_status=$?
}

# --help prints the usage on standard output and ends with 0, no display needed.
case_help()
{
    run_to_end -u DISPLAY -u WAYLAND_DISPLAY "$E2E_PROGRAM" --help
    [[ $run_status -eq 0 ]] || fail "--help: exit status $run_status"
    [[ ! -s $e2e_tmp/prog.err ]] || fail "--help wrote to standard error: $(<"$e2e_tmp/prog.err")"
    head -n 1 "$e2e_tmp/prog.out" | grep -q '^Usage: toruslife ' || fail "--help: $(head -n 1 "$e2e_tmp/prog.out")"
    local option
    for option in --root --window-id --help --version XSCREENSAVER_WINDOW; do
        grep -q -- "$option" "$e2e_tmp/prog.out" || fail "--help does not mention $option"
    done
    # Text that could not be written is a failure, in one line.
    local option
    for option in --help --version; do
        timeout 10 "$E2E_PROGRAM" "$option" >/dev/full 2>"$e2e_tmp/prog.err"
        run_status=$?
        log "$option >/dev/full: exit $run_status: $(<"$e2e_tmp/prog.err")"
        [[ $run_status -eq 1 ]] || fail "$option >/dev/full: exit status $run_status, expected 1"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$option >/dev/full: not one line on standard error"
        grep -q '^toruslife: cannot write to standard output: ' "$e2e_tmp/prog.err" || fail "$option >/dev/full: message"
    done
}

# --version prints the project's version, the one CMake was given.
case_version()
{
    local want="toruslife ${E2E_VERSION:?the test sets E2E_VERSION to the CMake project version}"
    run_to_end -u DISPLAY -u WAYLAND_DISPLAY "$E2E_PROGRAM" --version
    [[ $run_status -eq 0 ]] || fail "--version: exit status $run_status"
    [[ $(<"$e2e_tmp/prog.out") == "$want" ]] || fail "--version printed '$(<"$e2e_tmp/prog.out")', expected '$want'"
    [[ ! -s $e2e_tmp/prog.err ]] || fail "--version wrote to standard error"
}

# A wrong command line: one line on standard error naming the argument, exit
# status 2, and no window on the display it was given.
case_bad_option()
{
    start_display
    local run message
    for run in "--bogus|unknown option '--bogus'" "stray|unexpected argument 'stray'" \
        "--root --window-id|--window-id needs a window id" "--window-id=|--window-id needs a window id" \
        "--window-id=-1|--window-id needs a window id, not '-1'" \
        "--window-id -1|--window-id needs a window id, not '-1'"; do
        message=${run#*|}
        run=${run%%|*}
        # shellcheck disable=SC2086  # the arguments are split on purpose
        "$E2E_PROGRAM" $run >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
        prog_pid=$!
        started "$prog_pid"
        wait_for 5000 program_ended || fail "$run: still running after 5 s"
        [[ -z $(xdotool search --pid "$prog_pid" 2>/dev/null) ]] || fail "$run: the program has a window"
        wait "$prog_pid"
        run_status=$?
        forget_pid "$prog_pid"
        log "$run: exit $run_status: $(<"$e2e_tmp/prog.err")"
        [[ $run_status -eq 2 ]] || fail "$run: exit status $run_status, expected 2"
        [[ ! -s $e2e_tmp/prog.out ]] || fail "$run: wrote to standard output"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$run: not exactly one line on standard error"
        [[ $(<"$e2e_tmp/prog.err") == "toruslife: $message (see toruslife --help)" ]] ||
            fail "$run: message '$(<"$e2e_tmp/prog.err")'"
    done
    [[ -z $(xdotool search --name '^CONWAYs' 2>/dev/null) ]] || fail "a window of the program is on the display"
}

# A malformed window id, in XSCREENSAVER_WINDOW or given to --window-id:
# one line naming it, exit status 1.
case_malformed_window_id()
{
    start_display
    local run settings arguments
    for run in "XSCREENSAVER_WINDOW=0x12G|" "XSCREENSAVER_WINDOW=window|--root" "XSCREENSAVER_WINDOW=0x400001|--window-id 0"; do
        settings=${run%%|*}
        arguments=${run#*|}
        # shellcheck disable=SC2086  # the arguments are split on purpose
        run_to_end "$settings" "$E2E_PROGRAM" $arguments
        log "$settings $arguments: exit $run_status: $(<"$e2e_tmp/prog.err")"
        [[ $run_status -eq 1 ]] || fail "$run: exit status $run_status, expected 1"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$run: not exactly one line on standard error"
        grep -q "^toruslife: bad window id '" "$e2e_tmp/prog.err" || fail "$run: message '$(<"$e2e_tmp/prog.err")'"
        [[ ! -s $e2e_tmp/prog.out ]] || fail "$run: wrote to standard output"
    done
    grep -q "(no window has the id 0)" "$e2e_tmp/prog.err" || fail "--window-id 0: '$(<"$e2e_tmp/prog.err")'"
    # What it echoes is quoted: a newline, an escape sequence, a byte that is
    # not UTF-8 and a long id come out as one short printable line.
    local value
    for value in $'0x400001\n' $'0x1\e]0;owned\a\e[2J' $'0x\xff\xfe' "$(printf '%0131000d' 7)"; do
        run_to_end XSCREENSAVER_WINDOW="$value" "$E2E_PROGRAM"
        log "exit $run_status: $(head -c 200 "$e2e_tmp/prog.err")"
        [[ $run_status -eq 1 ]] || fail "exit status $run_status for an id of ${#value} bytes"
        [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "not one line for an id of ${#value} bytes"
        (($(wc -c <"$e2e_tmp/prog.err") < 200)) || fail "a line of $(wc -c <"$e2e_tmp/prog.err") bytes"
        ! LC_ALL=C grep -q '[^ -~]' "$e2e_tmp/prog.err" || fail "a byte that is not printable ASCII: $(od -c "$e2e_tmp/prog.err" | head -3)"
    done
}

# ---- Guest mode ----------------------------------------------------------
# The program draws into a window of another program: host_window (built
# from host_window.cpp) stands in for a screen-saver host, or the real
# xscreensaver runs it.

host_wid=""  # the host window's id, 0x and hexadecimal digits

# Starts host_window with a window of $1 x $2 and waits for its id.
start_host()
{
    [[ -x ${E2E_HOST_WINDOW:-} ]] || fail "E2E_HOST_WINDOW does not name the host_window program"
    coproc HOST { exec "$E2E_HOST_WINDOW" "$1" "$2" 2>"$e2e_tmp/host.log"; }
    started "$HOST_PID"
    read -r -t 15 host_wid <&"${HOST[0]}" || fail "host_window gave no window id"
    [[ $host_wid =~ ^0x[0-9A-F]+$ ]] || fail "host_window said '$host_wid'"
    log "host window $host_wid, $1 x $2"
}

# Ends host_window (and with it the window, if it is still there).
stop_host()
{
    stop_pid "$HOST_PID"
}

# Sends host_window a command and waits for its answer.
tell_host()
{
    local reply
    echo "$*" >&"${HOST[1]}"
    read -r -t 10 reply <&"${HOST[0]}" || fail "host_window did not answer '$*'"
    [[ $reply == ok ]] || fail "host_window answered '$reply' to '$*'"
}

guest_prefix=()  # words before the guest's command (a command that ends by running it)

# Starts the program as a guest: start_guest [SETTING...] [-- ARGUMENT...],
# a setting being VAR=value or -u VAR as for env. A background job inherits
# SIGINT ignored, and the program keeps that, so SIGINT gets its default
# action back through env.
start_guest()
{
    local settings=()
    while (($# > 0)) && [[ $1 != -- ]]; do
        settings+=("$1")
        shift
    done
    (($# > 0)) && shift
    prog_started_ms=$(now_ms)
    "${guest_prefix[@]}" env --default-signal=INT "${settings[@]}" "$E2E_PROGRAM" "$@" \
        >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
}


# True when a screenshot of window $1 (root for the root window), cropped to
# $2 if given, shows at least one live cell; it is kept as guest.png.
window_shows_cells()
{
    local colours
    import -window "$1" "$e2e_tmp/guest.png" 2>/dev/null || return 1
    colours=$(colours_of "$e2e_tmp/guest.png" "${2:-}")
    [[ $(wc -w <<<"$colours") -ge 2 ]]
}

# Waits for live cells in window $1 (region $2) and checks the picture:
# black and the live colours only, pixel row 0 and column 0 black.
expect_cells_in()
{
    local colours seen
    wait_for 15000 window_shows_cells "$1" "${2:-}" || {
        alive "$prog_pid" || fail "the program ended: $(head -c 300 "$e2e_tmp/prog.err")"
        fail "no live cells in window $1 ${2:-} after 15 s"
    }
    alive "$prog_pid" || fail "the program ended by itself"
    colours=$(colours_of "$e2e_tmp/guest.png")
    seen=${colours//$'\n'/ }
    expect_picture_colours "$e2e_tmp/guest.png" "window $1"
    log "cells in window $1 ${2:-}after $(($(now_ms) - prog_started_ms)) ms: $seen"
}

expect_no_window_of_its_own()
{
    local windows
    windows=$(xdotool search --pid "$prog_pid" 2>/dev/null)
    [[ -z $windows ]] || fail "the guest has windows of its own: $windows"
}

# The host window's geometry and title are what host_window made them, and
# the guest has made it no drop target.
expect_host_untouched()
{
    local geometry
    xprop -id "$host_wid" XdndAware 2>&1 | grep -q 'XdndAware:  \(not found\|no such atom\)' ||
        fail "the host window has $(xprop -id "$host_wid" XdndAware 2>&1)"
    geometry=$(xwininfo -id "$host_wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print w "x" h, m}')
    [[ $geometry == "$1 IsViewable" ]] || fail "host window now $geometry, expected $1 IsViewable"
    [[ $(xdotool getwindowname "$host_wid") == toruslife-e2e-host ]] ||
        fail "host window retitled '$(xdotool getwindowname "$host_wid")'"
}

# Sends the signal $1 and expects the program to die of it within $2 ms.
expect_death_by_signal()
{
    local signal=$1 limit=$2 start took rc want
    want=$((128 + $(kill -l "$signal")))
    # A watchdog, so that a program that ignores the signal cannot hang the case.
    (sleep 5 && kill -KILL "$prog_pid" 2>/dev/null) &
    local watchdog=$!
    start=$(now_ms)
    kill -s "$signal" "$prog_pid"
    wait "$prog_pid"
    rc=$?
    took=$(($(now_ms) - start))
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    forget_pid "$prog_pid"
    log "SIG$signal: status $rc after $took ms"
    [[ $rc -eq $want ]] || fail "SIG$signal: status $rc, expected $want (death by SIG$signal)"
    ((took <= limit)) || fail "SIG$signal: ended after $took ms, more than $limit"
    expect_no_output
    prog_pid=""
}

# XSCREENSAVER_WINDOW or --window-id: cells in the host's window, nothing of
# the program's own, the host window left as it was; SIGTERM ends it by the
# signal. In the same run: --window-id wins over a malformed variable.
case_guest_draws_into_host()
{
    require_tools import convert identify xwininfo
    start_display
    start_host 640 480
    expect_host_untouched 640x480
    local run
    for run in "XSCREENSAVER_WINDOW=$host_wid" "XSCREENSAVER_WINDOW=$((host_wid)) -- --root" \
        "XSCREENSAVER_WINDOW=junk -- --window-id $host_wid" "-u XSCREENSAVER_WINDOW -- --window-id=$((host_wid))"; do
        log "guest: $run"
        # shellcheck disable=SC2086
        start_guest $run
        expect_cells_in "$host_wid"
        expect_no_window_of_its_own
        expect_host_untouched 640x480
        expect_death_by_signal TERM 100
    done
    expect_host_untouched 640x480
}

# No key, held button, pointer movement or focus change ends a guest.
case_guest_ignores_input()
{
    start_display
    local logo_wid
    start_xlogo
    start_host 640 480
    xdotool windowactivate --sync "$host_wid" 2>/dev/null || xdotool windowfocus --sync "$host_wid"
    xdotool mousemove --window "$host_wid" 100 100
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    xdotool key a Shift_L Left Escape c
    xdotool mousedown 1
    sleep 0.5
    xdotool mouseup 1
    xdotool mousemove_relative 100 100
    xdotool click 4 click 5
    xdotool windowactivate "$logo_wid"
    expect_running_after 1500
    expect_no_window_of_its_own
    [[ $(xdotool getactivewindow) == "$logo_wid" ]] || fail "the focus did not stay on xlogo"
    expect_death_by_signal TERM 100
}

# SIGINT and SIGHUP end a guest by the signal too, as fast as SIGTERM.
case_guest_signals()
{
    require_tools import convert identify
    start_display
    start_host 640 480
    local signal
    for signal in INT HUP TERM; do
        start_guest XSCREENSAVER_WINDOW="$host_wid"
        expect_cells_in "$host_wid"
        expect_death_by_signal "$signal" 100
    done
}

# The host makes its window larger: a new episode at the new size fills the
# area that the window gained; made smaller, the guest goes on inside it.
case_guest_follows_resize()
{
    require_tools import convert identify xwininfo
    start_display
    start_host 640 480
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    local start
    start=$(now_ms)
    tell_host resize 1200 800
    wait_for 5000 window_shows_cells "$host_wid" 560x800+640+0 ||
        fail "no live cells right of the old width 5 s after the host grew its window"
    log "cells in the area the window gained after $(($(now_ms) - start)) ms"
    expect_host_untouched 1200x800
    tell_host resize 300 200
    sleep 1
    expect_cells_in "$host_wid"
    expect_host_untouched 300x200
    expect_death_by_signal TERM 100
}

# The host destroys its window: the guest ends within a second, quietly, with 0.
case_guest_host_window_destroyed()
{
    start_display
    start_host 640 480
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    tell_host destroy
    expect_exit_within 1000 0
}

# Waits for the guest started last, which is to have ended already, and
# expects status 1 and one line on standard error matching $2 ($1 names the
# run in messages).
expect_guest_refused()
{
    local label=$1 pattern=$2
    wait "$prog_pid"
    run_status=$?
    forget_pid "$prog_pid"
    log "$label: exit $run_status: $(<"$e2e_tmp/prog.err")"
    [[ $run_status -eq 1 ]] || fail "$label: exit status $run_status, expected 1"
    [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$label: not exactly one line on standard error"
    grep -q "$pattern" "$e2e_tmp/prog.err" || fail "$label: message '$(<"$e2e_tmp/prog.err")'"
}

# An id that names no window: one line, exit status 1, no window of its own.
case_guest_no_such_window()
{
    start_display
    local run
    for run in "XSCREENSAVER_WINDOW=0x7ffffff" "-u XSCREENSAVER_WINDOW -- --window-id 0x7ffffff"; do
        # shellcheck disable=SC2086
        start_guest $run
        wait_for 5000 program_ended || fail "$run: still running after 5 s"
        expect_no_window_of_its_own
        expect_guest_refused "$run" '^toruslife: .*0x7ffffff'
    done
}

# Without an X display a guest says that it needs one.
case_guest_without_display()
{
    local run
    for run in "XSCREENSAVER_WINDOW=0x400001" "--root" "--window-id=0x400001"; do
        if [[ $run == --* ]]; then
            run_to_end -u DISPLAY -u WAYLAND_DISPLAY -u XSCREENSAVER_WINDOW "$E2E_PROGRAM" "$run"
        else
            run_to_end -u DISPLAY -u WAYLAND_DISPLAY "$run" "$E2E_PROGRAM"
        fi
        log "$run: exit $run_status: $(<"$e2e_tmp/prog.err")"
        [[ $run_status -eq 1 ]] || fail "$run: exit status $run_status, expected 1"
        [[ $(<"$e2e_tmp/prog.err") == "toruslife: cannot open a window: guest mode needs an X display (DISPLAY is not set)" ]] ||
            fail "$run: message '$(<"$e2e_tmp/prog.err")'"
    done
}

# --root with no host: cells on the root window of the server.
case_guest_root_window()
{
    require_tools import convert identify
    start_display 1024x768
    start_guest -u XSCREENSAVER_WINDOW -- --root
    expect_cells_in root
    expect_no_window_of_its_own
    expect_death_by_signal TERM 100
}

# A preview-sized window, as a settings dialog shows one: episodes run in it.
case_guest_preview_window()
{
    require_tools import convert identify xwininfo
    start_display
    start_host 200 150
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    expect_running_after 1500
    expect_cells_in "$host_wid"
    expect_host_untouched 200x150
    expect_death_by_signal TERM 100
}

# ---- Hostile hosts ---------------------------------------------------------

# A host that resizes its window and destroys it moments later, while the
# guest sets up its next episode for the new size: every time the guest ends
# quietly with 0. Without its pauses (the hook) the guest takes up the new
# size within a millisecond, so that the steps of 100 us between the resize
# and the window's end fall before, into and after its taking the window.
case_guest_window_destroyed_after_resize()
{
    require_hook
    require_tools import convert identify
    start_display 800x600
    local try
    for ((try = 0; try < 30; try++)); do
        start_host 320 240
        start_guest LD_PRELOAD="$(hook_preload)" TORUSLIFE_E2E_SLEEP_CAP_US=0 XSCREENSAVER_WINDOW="$host_wid"
        wait_for 10000 window_shows_cells "$host_wid" || fail "try $try: no live cells in the host's window"
        alive "$prog_pid" || fail "try $try: the guest ended before the resize: $(<"$e2e_tmp/prog.err")"
        log "try $try: the window goes $((try * 100)) us after the resize"
        tell_host resize-destroy 480 360 $((try * 100))
        expect_exit_within 2000 0
        stop_host
    done
}

# A window that shrinks below one cell for a while (a preview being laid
# out): the guest waits and draws again once the window has grown back.
case_guest_window_shrinks_below_a_cell()
{
    require_tools import convert identify xwininfo
    start_display
    start_host 400 300
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    local size
    for size in "1 1" "3 3" "4 1"; do
        log "the host makes its window ${size/ /x}"
        tell_host resize "${size% *}" "${size#* }"
        expect_running_after 1200
        tell_host resize 400 300
        expect_cells_in "$host_wid"
    done
    expect_host_untouched 400x300
    expect_death_by_signal TERM 100
}

# A signal ends a guest at once even while another client grabs the X
# server, and so the guest is stuck in an X call.
case_guest_signal_under_server_grab()
{
    require_tools import convert identify
    start_display
    start_host 320 240
    local signal
    for signal in TERM INT; do
        start_guest XSCREENSAVER_WINDOW="$host_wid"
        expect_cells_in "$host_wid"
        tell_host grab
        sleep 0.3
        expect_death_by_signal "$signal" 300
        tell_host ungrab
    done
}

# Standalone, a termination signal ends the program with 0 within a moment
# also while it is blocked in a call to the X server: while another client
# grabs the server, and while the server is stopped (SIGSTOP). The server
# destroys the window of the connection that closed.
case_signal_under_server_grab()
{
    start_display
    start_host 64 64
    start_program
    tell_host grab
    sleep 0.3
    expect_end_by_term_without_x "under another client's server grab"
    tell_host ungrab
    start_program
    kill -STOP "$xvfb_pid"
    sleep 0.3
    expect_end_by_term_without_x "with the X server stopped"
    kill -CONT "$xvfb_pid"
    wait_for 5000 xdpyinfo_answers || fail "the X server does not answer after SIGCONT"
    [[ -z $(xdotool search --name '^CONWAYs' 2>/dev/null) ]] || fail "the program's window outlived it"
}

xdpyinfo_answers() { xdpyinfo >/dev/null 2>&1; }

# Sends SIGTERM and expects status 0 within 300 ms, asking the X server
# nothing ($1 says when).
expect_end_by_term_without_x()
{
    local start rc took
    start=$(now_ms)
    kill -TERM "$prog_pid"
    wait_for 300 program_ended || fail "$1: the program still runs 300 ms after SIGTERM"
    took=$(($(now_ms) - start))
    wait "$prog_pid"
    rc=$?
    forget_pid "$prog_pid"
    [[ $rc -eq 0 ]] || fail "$1: exit status $rc, expected 0"
    expect_no_output
    log "$1: ended with 0 after $took ms"
    prog_pid=""
}

# Colours that are exact palette colours after the screen's quantisation:
# $1 the screenshot, $2 the bits of red, green and blue ("5 6 5", "8 8 8").
expect_palette_colours()
{
    local bits colour r g b p
    local -A allowed=()
    read -r -a bits <<<"$2"
    for p in $e2e_picture_colours; do
        allowed["$((16#${p:0:2} >> (8 - bits[0]))) $((16#${p:2:2} >> (8 - bits[1]))) $((16#${p:4:2} >> (8 - bits[2])))"]=1
    done
    for colour in $(colours_of "$1"); do
        r=$((16#${colour:0:2} >> (8 - bits[0])))
        g=$((16#${colour:2:2} >> (8 - bits[1])))
        b=$((16#${colour:4:2} >> (8 - bits[2])))
        [[ -n ${allowed["$r $g $b"]:-} ]] || fail "colour #$colour in $1 is no palette colour at ${bits[*]} bits"
    done
    [[ $(colours_of "$1" 1x1+0+0) == 000000 ]] || fail "the top-left pixel of $1 is #$(colours_of "$1" 1x1+0+0), not black"
    (($(colours_of "$1" | wc -l) >= 2)) || fail "no live cells in $1"
}

# True when an xwd dump of window $1 shows live cells; kept as $2.
dump_shows_cells()
{
    xwd -silent -id "$1" 2>/dev/null | convert xwd:- "$2" 2>/dev/null || return 1
    (($(colours_of "$2" | wc -l) >= 2))
}

# On an 8-bit PseudoColor screen and on a 16-bit TrueColor screen, a guest
# and a window of the program's own show the palette's colours.
case_guest_8_and_16_bit_screens()
{
    require_tools convert xwd
    local depth bits
    for depth in 8 16; do
        bits="5 6 5"
        [[ $depth == 8 ]] && bits="8 8 8"
        start_display 1024x768 "$depth"
        log "a $depth-bit screen: $(xdpyinfo | awk '/default visual id/ {print $4}')"
        start_host 320 240
        start_guest XSCREENSAVER_WINDOW="$host_wid"
        wait_for 15000 dump_shows_cells "$host_wid" "$e2e_tmp/guest-$depth.png" ||
            fail "no live cells in the host's window at $depth bits: $(head -c 300 "$e2e_tmp/prog.err")"
        expect_palette_colours "$e2e_tmp/guest-$depth.png" "$bits"
        log "guest at $depth bits: $(colours_of "$e2e_tmp/guest-$depth.png" | tr '\n' ' ')"
        expect_death_by_signal TERM 100
        stop_host
        start_program
        wait_for 15000 dump_shows_cells "$prog_wid" "$e2e_tmp/own-$depth.png" ||
            fail "no live cells in the program's window at $depth bits"
        expect_palette_colours "$e2e_tmp/own-$depth.png" "$bits"
        log "own window at $depth bits: $(colours_of "$e2e_tmp/own-$depth.png" | tr '\n' ' ')"
        end_with_key
        while ((${#e2e_pids[@]} > 0)); do
            stop_pid "${e2e_pids[-1]}"
        done
        unset DISPLAY
    done
}

# A program in an IPC namespace of its own (a container that shares the X
# socket but not IPC) shows only its own pixels, standalone and as a guest,
# even where a System V segment of the X server's namespace has the id its
# own first segment would have (both namespaces are new, so both first ids
# are the same): that segment, every byte 0x7f, never reaches the screen.
case_foreign_segment_never_shown()
{
    require_tools import convert identify unshare nsenter
    [[ -x ${TORUSLIFE_SEGMENT_OF_PATTERN:-} ]] ||
        fail "this case needs TORUSLIFE_SEGMENT_OF_PATTERN (the toruslife_e2e_segment_of_pattern program)"
    e2e_server_prefix=(unshare --ipc)
    start_display 1024x768
    local id=""
    nsenter --ipc="/proc/$xvfb_pid/ns/ipc" "$TORUSLIFE_SEGMENT_OF_PATTERN" 16777216 127 >"$e2e_tmp/segment.log" 2>&1 &
    started "$!"
    wait_for 10000 test -s "$e2e_tmp/segment.log" || fail "no segment of the pattern"
    read -r id <"$e2e_tmp/segment.log"
    [[ $id =~ ^[0-9]+$ ]] || fail "the segment holder said '$id'"
    log "segment $id of 0x7f bytes in the X server's IPC namespace"
    start_program_with unshare --ipc
    expect_cells_in root
    end_with_key
    start_host 320 240
    guest_prefix=(unshare --ipc)
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    expect_cells_in "$host_wid"
    expect_death_by_signal TERM 100
}

# True when an xwd dump of window $1 (root: the root window) shows live
# cells; its colours, as toruslife_e2e_xwd_colours reads them, go to
# xwd.txt, and those of its top-left pixel to xwd-corner.txt.
dump_has_cells()
{
    local target=(-id "$1")
    [[ $1 == root ]] && target=(-root)
    xwd -silent "${target[@]}" >"$e2e_tmp/dump.xwd" 2>/dev/null || return 1
    "$TORUSLIFE_XWD_COLOURS" <"$e2e_tmp/dump.xwd" >"$e2e_tmp/xwd.txt" 2>/dev/null || return 1
    "$TORUSLIFE_XWD_COLOURS" 0 0 1 1 <"$e2e_tmp/dump.xwd" >"$e2e_tmp/xwd-corner.txt" 2>/dev/null || return 1
    (($(wc -l <"$e2e_tmp/xwd.txt") >= 2))
}

# Every colour of xwd.txt lies within $1 of a picture colour in each
# channel, and the top-left pixel is black; $2 names the picture.
expect_dump_colours()
{
    local tolerance=$1 colour count p c near seen=""
    while read -r colour count; do
        near=0
        for p in $e2e_picture_colours; do
            near=1
            for c in 0 2 4; do
                local d=$((16#${colour:c:2} - 16#${p:c:2}))
                ((d <= tolerance && -d <= tolerance)) || near=0
            done
            ((near)) && break
        done
        ((near)) || fail "$2: colour #$colour ($count pixels) is no palette colour"
        seen+=" $colour"
    done <"$e2e_tmp/xwd.txt"
    [[ $(<"$e2e_tmp/xwd-corner.txt") == "000000 1" ]] || fail "$2: the top-left pixel is $(<"$e2e_tmp/xwd-corner.txt")"
    log "$2:$seen"
}

# The palette on the rarer screens, read back with xwd, standalone and as a
# guest: exact on a 10-bit TrueColor screen (depth 30) and on DirectColor at
# 24 and 16 bits (the entries of a colour map hold 16 bits a channel);
# on 8-bit StaticColor, whose fixed map has 3 bits of red and green, the
# nearest colours of the map, within half a step (18). A screen of greys
# only is refused with one line and status 1. No window manager: openbox
# does not run on DirectColor.
case_rare_visuals()
{
    require_tools xwd
    [[ -x ${TORUSLIFE_XWD_COLOURS:-} ]] || fail "this case needs TORUSLIFE_XWD_COLOURS (the toruslife_e2e_xwd_colours program)"
    local row depth class tolerance label
    e2e_with_openbox=0
    for row in "30 4 0" "24 5 0" "16 5 0" "8 2 18"; do
        read -r depth class tolerance <<<"$row"
        e2e_server_options=(-cc "$class")
        start_display 1024x768 "$depth"
        label="depth $depth, visual class $class"
        start_program
        wait_for 15000 dump_has_cells root || fail "$label: no live cells on the screen"
        expect_dump_colours "$tolerance" "$label, its own window"
        end_with_key
        start_host 320 240
        start_guest XSCREENSAVER_WINDOW="$host_wid"
        wait_for 15000 dump_has_cells "$host_wid" ||
            fail "$label: no live cells in the host's window: $(head -c 300 "$e2e_tmp/prog.err")"
        expect_dump_colours "$tolerance" "$label, a guest"
        expect_death_by_signal TERM 100
        while ((${#e2e_pids[@]} > 0)); do
            stop_pid "${e2e_pids[-1]}"
        done
        unset DISPLAY
    done
    for class in 0 1; do
        e2e_server_options=(-cc "$class")
        start_display 1024x768 8
        expect_cannot_open_window "a grey screen (visual class $class)"
        grep -q 'no colours' "$e2e_tmp/prog.err" || fail "visual class $class: $(<"$e2e_tmp/prog.err")"
        start_host 320 240
        start_guest XSCREENSAVER_WINDOW="$host_wid"
        expect_guest_refused "a guest on a grey screen (visual class $class)" 'no colours'
        while ((${#e2e_pids[@]} > 0)); do
            stop_pid "${e2e_pids[-1]}"
        done
        unset DISPLAY
    done
}

# A host window too large for a frame of 2^31 bytes: one line that says the
# limit, status 1.
case_guest_huge_window()
{
    start_display 1024x768
    start_host 23171 23171
    log "host window $(xwininfo -id "$host_wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    start_guest XSCREENSAVER_WINDOW="$host_wid"
    wait_for 10000 program_ended || fail "still running after 10 s"
    expect_guest_refused "23171 x 23171" \
        "^toruslife: cannot open a window: the host's window of 23171 x 23171 pixels is too large: .*2^29 pixels"
}

# The real host: xscreensaver (as user nobody, since it refuses to run as
# root) runs the program with --root in its own window. Activated, the
# screen shows cells; deactivated, the program ends within a second, and the
# daemon logs no crash and no abnormal exit.
case_xscreensaver_runs_it()
{
    require_tools import convert identify xscreensaver xscreensaver-command setpriv
    start_display
    # The daemon runs as nobody: it needs the program and a home of its own
    # that nobody can reach.
    chmod 711 "$e2e_tmp"
    mkdir -p "$e2e_tmp/bin" "$e2e_tmp/home"
    cp "$E2E_PROGRAM" "$e2e_tmp/bin/toruslife"
    chmod 755 "$e2e_tmp/bin" "$e2e_tmp/bin/toruslife"
    local program=$e2e_tmp/bin/toruslife
    setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$program" ||
        fail "user nobody cannot run $program (is a folder above $e2e_tmp closed to others?)"
    cat >"$e2e_tmp/home/.xscreensaver" <<SETTINGS
mode:		one
selected:	0
timeout:	8:00:00
cycle:		0
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
grabDesktopImages:	False
programs:	$program --root
SETTINGS
    chown -R 65534:65534 "$e2e_tmp/home"
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME="$e2e_tmp/home" DISPLAY="$DISPLAY" \
        PATH=/usr/bin:/bin xscreensaver -no-splash -verbose >"$e2e_tmp/xscreensaver.log" 2>&1 &
    started "$!"
    wait_for 15000 xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver did not come up"
    xscreensaver-command -activate >/dev/null 2>&1 || fail "xscreensaver-command -activate failed"
    prog_started_ms=$(now_ms)
    hack_running() { hack_pid=$(pgrep -f -x "$program --root" | head -n 1); [[ -n $hack_pid ]]; }
    wait_for 15000 hack_running || fail "xscreensaver did not start the program"
    log "xscreensaver runs the program as $hack_pid"
    wait_for 15000 window_shows_cells root || fail "no live cells on the screen 15 s after -activate"
    log "cells on the screen $(($(now_ms) - prog_started_ms)) ms after -activate"
    # A hack that ends by itself while the screen is blanked is logged as
    # crashed or as exited abnormally (the daemon does not wait for the one
    # it kills at -deactivate, so that end is not logged).
    sleep 1.5
    hack_running && [[ $(pgrep -f -x "$program --root" | head -n 1) == "$hack_pid" ]] ||
        fail "the program xscreensaver started ended by itself"
    ! grep -E 'crashed|abnormally' "$e2e_tmp/xscreensaver.log" >&2 || fail "xscreensaver saw the program fail"
    local start
    start=$(now_ms)
    xscreensaver-command -deactivate >/dev/null 2>&1 || fail "xscreensaver-command -deactivate failed"
    hack_gone() { [[ ! -d /proc/$hack_pid ]] || grep -q '^State:.*Z' "/proc/$hack_pid/status" 2>/dev/null; }
    # The daemon hands -deactivate to its xscreensaver-gfx process with a
    # SIGTERM, and that one kills the hack. Now and then (one run in six
    # here) xscreensaver-gfx sleeps through its SIGTERM in its event loop's
    # poll, up to the poll's timeout of about three seconds, before it
    # gets to the hack: the hack then ends when the host says so, late.
    wait_for 4000 hack_gone || fail "the program still runs four seconds after -deactivate"
    log "ended $(($(now_ms) - start)) ms after -deactivate"
    sleep 0.5
    ! grep -E 'crashed|abnormally' "$e2e_tmp/xscreensaver.log" >&2 || fail "xscreensaver saw the program fail"
    grep -q "killing pid $hack_pid " "$e2e_tmp/xscreensaver.log" || fail "xscreensaver did not end the program itself"
    grep -i "pid $hack_pid" "$e2e_tmp/xscreensaver.log" >&2
}

# xautolock runs the program as its locker (through /bin/sh); -locknow
# stands in for ten idle minutes. The program runs standalone and a key ends
# it, while xautolock goes on.
case_xautolock_runs_it()
{
    require_tools xautolock
    start_display
    xautolock -time 10 -locker "$E2E_PROGRAM" -nocloseout -nocloseerr >"$e2e_tmp/xautolock.log" 2>&1 &
    local daemon=$!
    started "$daemon"
    local start locker_wid locker_pid request
    locker_window() {
        locker_wid=$(xdotool search --classname '^toruslife$' 2>/dev/null | head -n 1)
        [[ -n $locker_wid && $(xdotool getwindowname "$locker_wid" 2>/dev/null) == *Gen=* ]]
    }
    # A -locknow that comes in the daemon's first moments is taken and
    # forgotten now and then (about one in five here): ask again.
    for request in 1 2 3 4 5; do
        wait_for 10000 xautolock -locknow 2>/dev/null || fail "xautolock did not come up"
        start=$(now_ms)
        wait_for 3000 locker_window && break
        log "xautolock -locknow $request started nothing; asking again"
    done
    locker_window || fail "no window of the program after five xautolock -locknow"
    locker_pid=$(xdotool getwindowpid "$locker_wid")
    log "xautolock started the program as $locker_pid, window $locker_wid after $(($(now_ms) - start)) ms"
    locker_gone() { [[ ! -d /proc/$locker_pid ]] || grep -q '^State:.*Z' "/proc/$locker_pid/status" 2>/dev/null; }
    xdotool key x
    wait_for 1000 locker_gone || fail "a key did not end the program xautolock started"
    alive "$daemon" || fail "xautolock ended with the program"
    log "a key ended it; xautolock goes on"
}

# True when a process below $1 runs the program; its id goes to runner_pid.
program_below()
{
    local pid program
    program=$(readlink -f "$E2E_PROGRAM")
    for pid in $(descendants "$1"); do
        if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$program" ]]; then
            runner_pid=$pid
            return 0
        fi
    done
    return 1
}

# xsecurelock runs a saver module with XSCREENSAVER_WINDOW set to its own
# window: a two-line script that runs the program with --root. Cells show on
# the screen; when the locker ends (SIGTERM here, as no password can be typed
# in a test), the program ends with it.
case_xsecurelock_runs_it()
{
    require_tools import convert identify xsecurelock
    start_display
    printf '#!/bin/sh\nexec "%s" --root\n' "$(readlink -f "$E2E_PROGRAM")" >"$e2e_tmp/saver"
    chmod +x "$e2e_tmp/saver"
    XSECURELOCK_SAVER=$e2e_tmp/saver xsecurelock >"$e2e_tmp/xsecurelock.log" 2>&1 &
    local locker=$!
    started "$locker"
    prog_started_ms=$(now_ms)
    wait_for 15000 program_below "$locker" || fail "xsecurelock did not start the program"
    log "xsecurelock runs the program as $runner_pid"
    wait_for 15000 window_shows_cells root || fail "no live cells on the screen 15 s after xsecurelock started"
    log "cells on the screen $(($(now_ms) - prog_started_ms)) ms after xsecurelock started"
    sleep 1
    [[ -d /proc/$runner_pid ]] || fail "the program ended while xsecurelock ran"
    ! grep 'saver child' "$e2e_tmp/xsecurelock.log" >&2 || fail "xsecurelock saw its saver fail"
    local start
    start=$(now_ms)
    kill -TERM "$locker"
    runner_gone() { [[ ! -d /proc/$runner_pid ]] || grep -q '^State:.*Z' "/proc/$runner_pid/status" 2>/dev/null; }
    wait_for 2000 runner_gone || fail "the program still runs 2 s after xsecurelock got SIGTERM"
    log "ended $(($(now_ms) - start)) ms after xsecurelock got SIGTERM"
}

# ---- toruslife --idle ----------------------------------------------------------

# Runs toruslife --idle=2s with the environment changes given and expects
# status 1 within 5 s, with one line on standard error matching $1.
expect_idle_refused()
{
    local pattern=$1
    shift
    timeout 5 env "$@" "$E2E_PROGRAM" --idle=2s >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err"
    local rc=$?
    ((rc == 1)) || fail "$*: exit status $rc, expected 1: $(head -c 300 "$e2e_tmp/prog.err")"
    (($(wc -l <"$e2e_tmp/prog.err") == 1)) || fail "$*: not one line: $(head -c 300 "$e2e_tmp/prog.err")"
    grep -q -- "$pattern" "$e2e_tmp/prog.err" || fail "$*: standard error: $(<"$e2e_tmp/prog.err")"
    log "$*: $(<"$e2e_tmp/prog.err")"
}

# No idle source anywhere: one line naming what it looked for, status 1.
case_idle_without_a_source()
{
    local n
    n=$(unanswered_display_number) || fail "every display number tried has a server"
    expect_idle_refused 'no idle source in this session (no session bus .*X11: no X display (DISPLAY is not set))' \
        -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR="$e2e_tmp"
    expect_idle_refused "Wayland: cannot connect to the Wayland compositor; .*X11: cannot open the X display ':$n'" \
        DISPLAY=":$n" WAYLAND_DISPLAY=toruslife-e2e-nowhere DBUS_SESSION_BUS_ADDRESS=disabled: \
        XDG_RUNTIME_DIR="$e2e_tmp"
}

# The X server goes, while the daemon waits and while its saver runs: one
# line, status 1, within 5 s, and the saver ends too.
case_idle_display_goes()
{
    local round rc saver
    for round in waiting saver; do
        start_display
        env XDG_RUNTIME_DIR="$e2e_tmp" "$E2E_PROGRAM" --idle=2s >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
        prog_pid=$!
        started "$prog_pid"
        wait_for 5000 grep -q 'waiting for' "$e2e_tmp/prog.err" || fail "the daemon did not start"
        saver=""
        if [[ $round == saver ]]; then
            wait_for 10000 eval 'saver=$(pgrep -P '"$prog_pid"'); [[ -n $saver ]]' || fail "no saver after 10 s"
            sleep 0.5
        fi
        kill -TERM "$xvfb_pid"
        wait_for 5000 program_ended || fail "$round: the daemon still runs 5 s after its X server went"
        rc=0
        wait "$prog_pid" || rc=$?
        forget_pid "$prog_pid"
        ((rc == 1)) || fail "$round: exit status $rc, expected 1"
        grep -qx 'toruslife: the X display went away' "$e2e_tmp/prog.err" ||
            fail "$round: standard error: $(<"$e2e_tmp/prog.err")"
        [[ -z $saver || ! -d /proc/$saver ]] || fail "$round: the saver outlived the daemon"
        log "$round: $(tr '\n' '|' <"$e2e_tmp/prog.err")"
        stop_pid "$wm_pid"
        stop_pid "$xvfb_pid"
    done
}

declare -F "case_$E2E_CASE" >/dev/null || fail "no case named $E2E_CASE"
"case_$E2E_CASE"
log "PASS: $E2E_CASE"
