# shellcheck shell=bash
# Helpers for the end-to-end tests of toruslife: a private X server (Xvfb)
# with openbox, the program started under it, and checks on its window, its
# exit status and how fast it reacts. Sourced by cases.sh and
# take_screenshot.sh; every process started here is stopped again by its
# process id when the sourcing script exits, whether it passed or failed.

set -u
# shellcheck source=SCRIPTDIR/displays.sh
source "$(dirname "${BASH_SOURCE[0]}")/displays.sh"

e2e_tmp=$(mktemp -d "${TMPDIR:-/tmp}/toruslife-e2e.XXXXXX")
e2e_pids=()        # every process we started, oldest first
e2e_failed=0
prog_pid=""        # the program under test, while it runs
prog_wid=""        # its window
prog_last_title="" # the last title seen on its window
prog_title_of=""   # the program that prog_last_title is of
prog_started_ms=0
# shellcheck disable=SC2034  # for the cases
xvfb_pid=""        # the X server of start_display
e2e_with_openbox=1 # 0: start_display starts the X server alone (a test that brings its own desktop)
e2e_server_prefix=() # words before Xvfb in start_display (a command that ends by running it)
e2e_server_options=() # further options of Xvfb in start_display (a visual class: -cc N)
e2e_more_screens=() # further screens of the X server: -screen 1 WIDTHxHEIGHTxDEPTH ...
wm_pid=""          # its window manager
E2E_HOOK=${E2E_HOOK:-}  # the test hook library (hooks/e2e_hook.cpp), when given
# Libraries that must come before the hook in LD_PRELOAD (a sanitizer's
# runtime, which has to be the first library loaded).
E2E_PRELOAD_FIRST=${E2E_PRELOAD_FIRST:-}

# The Debian package that brings each tool, for the message when one is missing.
declare -A e2e_tool_package=(
    [Xvfb]=xvfb [openbox]=openbox [xdotool]=xdotool [wmctrl]=wmctrl
    [import]=imagemagick [convert]=imagemagick [xlogo]=x11-apps [xdpyinfo]=x11-utils [xprop]=x11-utils
    [dbus-launch]=dbus-x11 [awesome]=awesome
)

# What a screenshot of the program may show, as hexadecimal words between
# blanks: the colours of the live slots 1 to 12 (red, blue, green, cyan,
# magenta, brown, light red, light blue, light green, light cyan, light red
# again, light magenta; a colour cycle of 3 to 12 uses no other slot), and
# with black, the dead cells and the margin.
e2e_live_colours=" 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 FF5555 5555FF 55FF55 55FFFF FF55FF "
# shellcheck disable=SC2034  # for the cases
e2e_picture_colours=" 000000$e2e_live_colours"

log() { printf '%s\n' "$*" >&2; }

fail()
{
    log "FAIL: $*"
    e2e_failed=1
    exit 1
}

# Milliseconds of wall-clock time.
now_ms()
{
    local t=$EPOCHREALTIME
    t=${t//[.,]/}
    echo $((10#$t / 1000))
}

# True while the process is a child of this script that has not ended (a
# child that has ended but is not yet reaped is a zombie, and kill -0 still
# succeeds on it). Asking for the parent keeps a reused process id safe.
alive()
{
    local stat fields
    { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
    read -r -a fields <<<"${stat##*) }"
    # A process that is just ending can leave an empty stat: gone, then.
    [[ ${fields[0]:-Z} != Z && ${fields[1]:-} == "$$" ]]
}

# Records a process we started, so that the exit stops it.
started()
{
    e2e_pids+=("$1")
}

forget_pid()
{
    local i
    for i in "${!e2e_pids[@]}"; do
        [[ ${e2e_pids[i]} == "$1" ]] && unset 'e2e_pids[i]'
    done
    e2e_pids=("${e2e_pids[@]}")
}

# Stops one process we started: SIGTERM, then SIGKILL if it lingers.
stop_pid()
{
    local pid=$1 i
    alive "$pid" && kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        alive "$pid" || break
        sleep 0.02
    done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    forget_pid "$pid"
}

e2e_cleanup()
{
    local status=$? i
    [[ $status -ne 0 ]] && e2e_failed=1
    while ((${#e2e_pids[@]} > 0)); do
        stop_pid "${e2e_pids[-1]}"
    done
    if [[ $e2e_failed -ne 0 ]]; then
        local f
        for f in "$e2e_tmp"/*.log "$e2e_tmp"/prog.*; do
            [[ -s $f ]] && { log "--- ${f##*/}:"; head -c 4000 "$f" >&2; }
        done
    fi
    rm -rf "$e2e_tmp"
    release_held_display_numbers
    exit "$status"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

require_tools()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            fail "$tool is missing (Debian package ${e2e_tool_package[$tool]:-?})"
    done
}

# Waits up to $1 ms for the command that follows to succeed.
wait_for()
{
    local deadline=$(($(now_ms) + $1))
    shift
    until "$@"; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.02
    done
}

xvfb_ready()
{
    local lock_pid
    alive "$1" || return 1
    # The lock names the server that owns the display: ours, not a
    # concurrent one that took the same number.
    { read -r lock_pid <"/tmp/.X$2-lock"; } 2>/dev/null || return 1
    [[ $lock_pid == "$1" ]] && xdpyinfo -display ":$2" >/dev/null 2>&1
}

xvfb_starting_or_ready()
{
    ! alive "$1" || xvfb_ready "$1" "$2"
}

# Starts Xvfb on a free display of the range in displays.sh, with a screen
# of $1 (WIDTHxHEIGHT, 1920x1080 by default) and $2 bits a pixel (24 by
# default), then openbox on it, and exports DISPLAY. Returns when both are
# up. A number that another server takes first (its Xvfb ends, or the lock
# names another process) is left for the next free one.
start_display()
{
    local size=${1:-1920x1080} depth=${2:-24} n pid tries=0
    require_tools Xvfb openbox xdpyinfo xprop wmctrl xdotool xlogo
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER DISPLAY
    for n in $(free_display_numbers | head -n 20); do
        ((++tries))
        display_number_free "$n" || continue
        "${e2e_server_prefix[@]}" Xvfb ":$n" -screen 0 "${size}x${depth}" "${e2e_more_screens[@]}" \
            "${e2e_server_options[@]}" -nolisten tcp -noreset >"$e2e_tmp/xvfb.log" 2>&1 &
        pid=$!
        started "$pid"
        wait_for 30000 xvfb_starting_or_ready "$pid" "$n" || fail "Xvfb :$n did not come up within 30 s"
        if xvfb_ready "$pid" "$n"; then
            export DISPLAY=":$n"
            # shellcheck disable=SC2034  # for the cases
            xvfb_pid=$pid
            break
        fi
        log "display :$n was taken by another server: trying another ($(head -c 200 "$e2e_tmp/xvfb.log" | tr '\n' ' '))"
        stop_pid "$pid"
    done
    [[ -n ${DISPLAY:-} ]] || fail "no free display number in :$e2e_display_first to :$((e2e_display_first + e2e_display_count - 1)) after $tries tries"
    ((e2e_with_openbox)) || return 0
    # A private configuration directory keeps a user's own openbox setup out.
    HOME=$e2e_tmp XDG_CONFIG_HOME=$e2e_tmp XDG_CACHE_HOME=$e2e_tmp \
        openbox --sm-disable >"$e2e_tmp/openbox.log" 2>&1 &
    wm_pid=$!
    started "$wm_pid"
    # openbox announces itself (wmctrl -m works) some 30 ms before it serves
    # requests, and a window mapped in between is never managed: its client
    # then waits for ever. Its client list comes later; a probe window that
    # does get managed proves it is ready.
    wait_for 30000 wm_ready || fail "openbox did not come up on $DISPLAY"
    wait_for 30000 wm_manages_a_window || fail "openbox manages no window on $DISPLAY"
}

wm_ready()
{
    wmctrl -m >/dev/null 2>&1 && xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '^_NET_CLIENT_LIST(WINDOW)'
}

# True when a window of the resource name $1 exists and the window manager
# has taken it on (it set WM_STATE); its id goes to managed_wid.
managed_window()
{
    managed_wid=$(xdotool search --classname "^$1\$" 2>/dev/null | head -n 1)
    [[ -n $managed_wid ]] && xprop -id "$managed_wid" WM_STATE 2>/dev/null | grep -q 'window state'
}

wm_manages_a_window()
{
    local pid managed=0
    xlogo -name toruslife-e2e-probe -geometry 8x8+0+0 >/dev/null 2>&1 &
    pid=$!
    started "$pid"
    wait_for 2000 managed_window toruslife-e2e-probe && managed=1
    stop_pid "$pid"
    ((managed)) || log "the window manager did not take the probe window on; trying again"
    ((managed))
}

window_of_program()
{
    prog_wid=$(xdotool search --pid "$prog_pid" 2>/dev/null | head -n 1)
    [[ -n $prog_wid ]]
}

title_is_generation()
{
    alive "$prog_pid" || return 1
    note_title
    [[ $prog_last_title =~ ^CONWAYs\ Spiel\ des\ Lebens\ /\ Gen=[0-9]+$ ]]
}

# Keeps the program window's title in prog_last_title, while it has one, for
# the message of a case that fails.
note_title()
{
    local title
    [[ -n $prog_wid ]] && title=$(xdotool getwindowname "$prog_wid" 2>/dev/null) || return 0
    prog_last_title=$title
    prog_title_of=$prog_pid
}

# "$1" in quotes, or "none seen" when it is empty.
quoted_or_none()
{
    if [[ -n $1 ]]; then echo "\"$1\""; else echo "none seen"; fi
}

# What a failure message says of an ended program with exit status $1: what
# the status means, how long it ran, its last title and what it wrote.
describe_end()
{
    local rc=$1 what title=""
    [[ $prog_title_of == "$prog_pid" ]] && title=$prog_last_title
    if ((rc > 128 && rc < 160)); then
        what="died of SIG$(kill -l $((rc - 128)) 2>/dev/null)"
    else
        what="exited with $rc"
    fi
    what+=" within $(($(now_ms) - prog_started_ms)) ms of its start"
    what+=", last title: $(quoted_or_none "$title")"
    local f stream text
    for f in err out; do
        [[ $f == err ]] && stream="standard error" || stream="standard output"
        if [[ -s $e2e_tmp/prog.$f ]]; then
            text=$(head -c 300 "$e2e_tmp/prog.$f")
            what+=", on $stream: ${text//$'\n'/ | }"
        fi
    done
    [[ -s $e2e_tmp/prog.err || -s $e2e_tmp/prog.out ]] || what+=", wrote nothing"
    echo "$what"
}

# The same for a program that still runs: how long it has and its last title.
describe_running()
{
    local title=""
    [[ $prog_title_of == "$prog_pid" ]] && title=$prog_last_title
    echo "$(($(now_ms) - prog_started_ms)) ms since its start, last title: $(quoted_or_none "$title")"
}

# Starts the program with its output going to prog.out and prog.err and
# returns once its window is up and its generations run (the title shows a
# generation number), which is after the window got the keyboard and the
# pointer.
# shellcheck disable=SC2119  # no words before the program
start_program()
{
    start_program_with
}

# The same, with the words before the program: an environment
# (env NAME=VALUE ...) or a command that ends by running it (its last
# argument).
# shellcheck disable=SC2120  # start_program passes none
start_program_with()
{
    prog_started_ms=$(now_ms)
    prog_wid=""
    prog_last_title=""
    : >"$e2e_tmp/prog.out"
    : >"$e2e_tmp/prog.err"
    "$@" "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_until_program_runs
}

# The same with standard output and standard error closed.
start_program_with_output_closed()
{
    prog_started_ms=$(now_ms)
    prog_wid=""
    prog_last_title=""
    : >"$e2e_tmp/prog.out"
    : >"$e2e_tmp/prog.err"
    "$@" "$E2E_PROGRAM" >&- 2>&- &
    prog_pid=$!
    started "$prog_pid"
    wait_until_program_runs
}

window_of_program_or_ended()
{
    ! alive "$prog_pid" || window_of_program
}

# Fails when the program ended before its window came up.
expect_program_alive()
{
    alive "$prog_pid" && return 0
    local rc
    wait "$prog_pid"
    rc=$?
    forget_pid "$prog_pid"
    fail "the program ended $1: it $(describe_end "$rc")"
}

wait_until_program_runs()
{
    wait_for 30000 window_of_program_or_ended || fail "no window of the program after 30 s"
    expect_program_alive "before its window came up"
    wait_for 30000 title_is_generation || {
        alive "$prog_pid" || expect_program_alive "before its first generation"
        diagnose
        fail "the program did not reach its first generation"
    }
    log "program $prog_pid up with window $prog_wid after $(($(now_ms) - prog_started_ms)) ms"
}

# What a failed start or a missed exit needs explaining: the program's
# windows and titles, the focus, the pointer and where the program is.
diagnose()
{
    log "windows of $prog_pid: $(for w in $(xdotool search --pid "$prog_pid"); do echo "$w '$(xdotool getwindowname "$w")'"; done)"
    sleep 0.2
    log "windows of $prog_pid: $(for w in $(xdotool search --pid "$prog_pid"); do echo "$w '$(xdotool getwindowname "$w")'"; done)"
    log "active $(xdotool getactivewindow) focus $(xdotool getwindowfocus) mouse $(xdotool getmouselocation)"
    log "state: $(grep State /proc/$prog_pid/status) wchan $(cat /proc/$prog_pid/wchan)"
    command -v gdb >/dev/null && gdb -p "$prog_pid" -batch -ex bt 2>&1 | grep '^#' >&2
}

program_ended() { ! alive "$prog_pid"; }

# Expects the program to end within $1 ms from now with exit status $2
# (0 by default), and to have written nothing.
expect_exit_within()
{
    local limit=$1 want=${2:-0} start rc took
    start=$(now_ms)
    alive "$prog_pid" && note_title
    wait_for "$((limit - ($(now_ms) - start)))" program_ended || {
        note_title
        diagnose
        fail "the program still runs $limit ms after the action ($(describe_running))"
    }
    took=$(($(now_ms) - start))
    wait "$prog_pid"
    rc=$?
    forget_pid "$prog_pid"
    [[ $rc -eq $want ]] || fail "exit status $rc, expected $want: the program $(describe_end "$rc")"
    expect_no_output
    log "ended with $rc after $took ms"
    prog_pid=""
}

# Runs `env ARGS... PROGRAM` ($1 names the run in messages, the rest are env's
# arguments) and expects what a window that cannot be opened gives: status 1
# within 5 s, nothing on standard output and exactly one line on standard
# error, "toruslife: cannot open a window: " and a reason that does not end
# in a blank.
expect_cannot_open_window()
{
    local label=$1 rc took start
    shift
    start=$(now_ms)
    timeout 10 env "$@" "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err"
    rc=$?
    took=$(($(now_ms) - start))
    log "$label: exit $rc after $took ms: $(<"$e2e_tmp/prog.err")"
    [[ $rc -eq 1 ]] || fail "$label: exit status $rc, expected 1"
    ((took < 5000)) || fail "$label: took $took ms"
    [[ ! -s $e2e_tmp/prog.out ]] || fail "$label: wrote to standard output"
    [[ $(wc -l <"$e2e_tmp/prog.err") -eq 1 ]] || fail "$label: not exactly one line on standard error"
    grep -q '^toruslife: cannot open a window: .*[^ ]$' "$e2e_tmp/prog.err" || fail "$label: unexpected message"
}

# Starts xlogo, another window to take the focus, and returns once the
# window manager has it; its id goes to logo_wid. (xlogo sets no
# _NET_WM_PID; it is the only one of its name on the display.)
start_xlogo()
{
    xlogo >"$e2e_tmp/xlogo.log" 2>&1 &
    started "$!"
    wait_for 30000 managed_window xlogo || fail "no xlogo window"
    logo_wid=$managed_wid
}

# The processes below $1, depth first.
descendants()
{
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

# Counts the program's episodes (each has its own window) until $1 have
# ended or $2 ms have passed; their number goes to episodes.
watch_episodes()
{
    local want=$1 deadline=$(($(now_ms) + $2)) seen=$prog_wid wid
    episodes=0
    while ((episodes < want && $(now_ms) < deadline)); do
        alive "$prog_pid" || expect_program_alive "by itself"
        for wid in $(xdotool search --pid "$prog_pid" 2>/dev/null); do
            if [[ $wid != "$seen" ]] && xdotool getwindowname "$wid" >/dev/null 2>&1; then
                seen=$wid
                ((++episodes))
            fi
        done
        sleep 0.05
    done
    prog_wid=$seen  # the window of the episode that runs now
}

# Expects the program to be running still after $1 ms.
expect_running_after()
{
    sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
    alive "$prog_pid" || expect_program_alive "by itself"
}

expect_no_output()
{
    [[ ! -s $e2e_tmp/prog.out ]] || fail "the program wrote to standard output: $(head -c 200 "$e2e_tmp/prog.out")"
    [[ ! -s $e2e_tmp/prog.err ]] || fail "the program wrote to standard error: $(head -c 200 "$e2e_tmp/prog.err")"
}

# Presses a key and expects the program to end with 0 within a second: one
# press, wherever it lands in a generation (a key that the episode's own
# "c"/"C" polls take ends the program at the next exit check).
press_key_to_end()
{
    alive "$prog_pid" || fail "the program ended before key $1"
    xdotool key "$1"
    expect_exit_within 1000 0
}

# Ends a program that should still be running, as a user would.
end_with_key()
{
    press_key_to_end x
}

require_hook()
{
    [[ -n $E2E_HOOK && -f $E2E_HOOK ]] || fail "this case needs the test hook library (cases.sh CASE PROGRAM HOOK)"
}

# The LD_PRELOAD value that loads the test hook into the program.
hook_preload()
{
    echo "${E2E_PRELOAD_FIRST:+$E2E_PRELOAD_FIRST }$E2E_HOOK"
}

# The program's window geometry as "X Y WIDTH HEIGHT".
window_geometry()
{
    # shellcheck disable=SC2034  # set by the eval with the rest
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$prog_wid")"
    echo "$X $Y $WIDTH $HEIGHT"
}

generation_number()
{
    local title
    title=$(xdotool getwindowname "$prog_wid")
    echo "${title##*=}"
}
