# shellcheck shell=bash
# The rows of toruslife --idle, sourced by desktops.sh (rows named idle_*):
# the daemon on a desktop of each kind with a 2-second idle time. Each row
# shows the saver coming after the idle time (a screenshot in the program's
# colours on the whole monitor) beside the case where it must not come: an
# inhibitor held, input that keeps coming, a conflicting saver. The start
# delays measured go to the row's PASS line.

e2e_tool_package+=([kwin_wayland]=kwin-wayland [xscreensaver]=xscreensaver)
idle_seconds=2
daemon_pid=""
daemon_err=""
delays=()           # "what: N ms" for the PASS line

# Starts toruslife --idle as the program would be run on this desktop and
# waits for its start line, which must name `$1`.
start_daemon()
{
    daemon_err=$e2e_tmp/daemon.err
    : >"$daemon_err"
    "${program_user[@]}" env "${program_env[@]}" "$run_mark" "$E2E_PROGRAM" --idle=${idle_seconds}s \
        >"$e2e_tmp/daemon.out" 2>"$daemon_err" &
    daemon_pid=$!
    started "$daemon_pid"
    wait_for 10000 grep -q 'waiting for' "$daemon_err" ||
        fail "the daemon did not start: $(head -c 300 "$daemon_err")"
    grep -q -- "$1" "$daemon_err" || fail "the daemon uses another source than $1: $(head -n 1 "$daemon_err")"
    log "daemon: $(head -n 1 "$daemon_err")"
}

# The saver: the daemon's child.
saver_pid() { pgrep -P "$daemon_pid" 2>/dev/null | head -n 1; }
saver_runs() { [[ -n $(saver_pid) ]]; }

# Input as a user makes it: the pointer a few pixels aside and back, within
# the monitor (a nested compositor's window).
nudge()
{
    local X Y
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    xdotool mousemove $((X + 3)) "$Y" mousemove "$X" "$Y"
    last_input_ms=$(now_ms)
}
last_input_ms=0

# Fails if the saver comes within $1 ms.
expect_no_saver_for()
{
    local deadline=$(($(now_ms) + $1))
    while (($(now_ms) < deadline)); do
        saver_runs && { take_shot; fail "the saver came, $2"; }
        alive "$daemon_pid" || fail "the daemon ended$(daemon_status), $2: $(head -c 300 "$daemon_err")"
        sleep 0.05
    done
    log "no saver for $1 ms, $2"
}

daemon_status() { wait "$daemon_pid"; echo " with status $?"; forget_pid "$daemon_pid"; }

# Waits for the saver within $2 ms of the moment $1 (ms), and for its cells
# on every monitor; records how long after the moment plus the idle time
# the saver's process started, and its first full picture came, as "$3".
expect_saver()
{
    local since=$1 within=$2 what=$3 started_ms
    wait_for "$within" saver_runs || { take_shot; fail "no saver within $within ms: $what"; }
    started_ms=$(($(now_ms) - since - idle_seconds * 1000))
    prog_pid=$(saver_pid)
    prog_direct=0
    wait_for 30000 cells_on_every_monitor_or_ended || fail "no live cells of the saver after 30 s: $what"
    program_running || fail "the saver ended by itself: $what"
    local pictured=$(($(now_ms) - since - idle_seconds * 1000))
    sleep 0.5
    expect_every_monitor_covered "the saver ($what)"
    delays+=("$what: process $(printf '%+d' "$started_ms") ms, cells $(printf '%+d' "$pictured") ms")
    log "$what: the saver started $started_ms ms after the idle time, its cells $pictured ms after"
}

# The saver still runs, the same process, twice the idle time and a second
# later with no input: the source does not report idle again over it.
expect_saver_stays()
{
    local pid
    pid=$(saver_pid)
    sleep $((2 * idle_seconds + 1))
    [[ $(saver_pid) == "$pid" ]] || fail "the saver did not stay: $(saver_state "$pid")"
    expect_every_monitor_covered "the saver, $((2 * idle_seconds + 1)) s later"
}

# For a failure's message: the daemon's children and what it said.
saver_state()
{
    echo "saver $1: $(grep -h '^State' "/proc/$1/status" 2>/dev/null);" \
        "the daemon's children: $(ps -o pid=,stat=,etime=,args= --ppid "$daemon_pid" 2>/dev/null | tr '\n' ';')" \
        "the daemon said: $(tail -c 400 "$daemon_err" | tr '\n' '|')"
}

# A key ends the saver, and the daemon waits on.
expect_key_ends_saver()
{
    local pid
    pid=$(saver_pid)
    xdotool key x
    wait_for 5000 eval '[[ ! -d /proc/'"$pid"' ]]' || fail "the saver still runs 5 s after a key: $(saver_state "$pid")"
    alive "$daemon_pid" || fail "the daemon ended with the saver$(daemon_status)"
    log "a key ended the saver"
}

# SIGTERM ends the daemon with 0 within 3 s, its saver first, and leaves no
# process of its making.
expect_sigterm_ends_all()
{
    kill -TERM "$daemon_pid"
    wait_for 3000 eval '! alive '"$daemon_pid" || fail "the daemon still runs 3 s after SIGTERM"
    local status
    wait "$daemon_pid"
    status=$?
    forget_pid "$daemon_pid"
    ((status == 0)) || fail "SIGTERM: status $status, expected 0: $(head -c 300 "$daemon_err")"
    expect_no_process_left "$run_mark"
    log "SIGTERM ended the daemon with 0 and left no process"
}

# A program that holds the screen saver off (idle_holder MODE), started
# with `$1` and waited for.
holder_pid=""
start_holder()
{
    [[ -x ${E2E_IDLE_HOLDER:-} ]] || fail "E2E_IDLE_HOLDER names no program (run by ctest)"
    "$E2E_IDLE_HOLDER" "$1" >"$e2e_tmp/holder.out" 2>&1 &
    holder_pid=$!
    started "$holder_pid"
    wait_for 5000 grep -q holding "$e2e_tmp/holder.out" || fail "the holder did not start"
}

# An org.freedesktop.ScreenSaver inhibitor, held until the holder is killed.
start_bus_inhibitor()
{
    /usr/bin/python3 -c 'import dbus' 2>/dev/null || fail "python3-dbus is missing (Debian package python3-dbus)"
    /usr/bin/python3 -c '
import dbus, sys, time
proxy = dbus.SessionBus().get_object("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
print("holding", proxy.Inhibit("e2e", "a video plays", dbus_interface="org.freedesktop.ScreenSaver"), flush=True)
time.sleep(600)' >"$e2e_tmp/holder.out" 2>&1 &
    holder_pid=$!
    started "$holder_pid"
    wait_for 5000 grep -q holding "$e2e_tmp/holder.out" || fail "no inhibitor: $(head -c 300 "$e2e_tmp/holder.out")"
}

# A Wayland window with an idle inhibitor (idle_inhibitor), on the
# compositor $1, run as the program is.
start_wayland_inhibitor()
{
    [[ -x ${E2E_IDLE_INHIBITOR:-} ]] || fail "E2E_IDLE_INHIBITOR names no program (run by ctest)"
    local inhibitor=$E2E_IDLE_INHIBITOR
    if ((${#program_user[@]})); then
        install -m 755 "$inhibitor" "$e2e_tmp/bin/idle_inhibitor"
        inhibitor=$e2e_tmp/bin/idle_inhibitor
    fi
    "${program_user[@]}" env -u DISPLAY WAYLAND_DISPLAY="$1" "$inhibitor" >"$e2e_tmp/holder.out" 2>&1 &
    holder_pid=$!
    started "$holder_pid"
    wait_for 10000 grep -q holding "$e2e_tmp/holder.out" ||
        fail "the inhibiting window did not come up: $(head -c 300 "$e2e_tmp/holder.out")"
    sleep 0.5  # drawn
}

kill_holder()
{
    kill -KILL "$holder_pid"
    wait "$holder_pid" 2>/dev/null
    forget_pid "$holder_pid"
}

# Held off for the idle time and 2 s more, then the saver after the holder
# is killed with SIGKILL.
held_off_until_the_holder_dies()
{
    nudge
    expect_no_saver_for $(((idle_seconds + 2) * 1000)) "while $1"
    kill_holder
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "after the holder was killed"
}

# The X settings that the daemon changes, as xset shows them.
screen_saver_settings() { xset q | grep -A 2 '^Screen Saver:' | tail -n 2 | tr -s ' '; }

idle_on_x11()
{
    private_home
    start_display 1920x1080
    monitors=(1920x1080+0+0)
    xsetroot -solid '#7F7F7F'
    program_env=()
    program_user=()
}

# ---- The rows ---------------------------------------------------------------

# Any X11 window manager: the X server's timer. The saver comes, a key ends
# it, it comes again; not before the idle time; a second daemon is refused;
# SIGTERM ends the saver and the daemon; the server's settings come back.
idle_row_x11()
{
    idle_on_x11
    desktop_openbox
    xset s 600 300
    local before
    before=$(screen_saver_settings)
    start_daemon MIT-SCREEN-SAVER
    nudge
    local since
    since=$(now_ms)
    expect_no_saver_for $((idle_seconds * 1000 - 500)) "before the idle time"
    expect_saver "$since" $(((idle_seconds + 5) * 1000)) "first"
    expect_saver_stays
    "${program_user[@]}" env "${program_env[@]}" "$E2E_PROGRAM" --idle=5s >"$e2e_tmp/second.out" 2>"$e2e_tmp/second.err"
    local status=$?
    ((status == 1)) || fail "a second daemon: status $status, expected 1"
    grep -q 'already runs in this session' "$e2e_tmp/second.err" ||
        fail "a second daemon said: $(head -c 300 "$e2e_tmp/second.err")"
    log "a second daemon was refused: $(head -n 1 "$e2e_tmp/second.err")"
    expect_key_ends_saver
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "again"
    expect_sigterm_ends_all
    local after
    after=$(screen_saver_settings)
    [[ $after == "$before" ]] || fail "the X server's saver settings were [$before], now [$after]"
    log "the X server's saver settings are back: $after"
}

# A client's XScreenSaverSuspend (a video player) holds it off.
idle_row_x11_suspend()
{
    idle_on_x11
    desktop_openbox
    start_holder suspend
    start_daemon MIT-SCREEN-SAVER
    held_off_until_the_holder_dies "a client holds XScreenSaverSuspend"
    expect_sigterm_ends_all
}

# XResetScreenSaver every second (xdg-screensaver reset in a loop). Then
# the daemon is killed with SIGKILL while its saver runs.
idle_row_x11_reset()
{
    idle_on_x11
    desktop_openbox
    start_holder reset
    start_daemon MIT-SCREEN-SAVER
    held_off_until_the_holder_dies "a client calls XResetScreenSaver every second"
    # A daemon killed outright takes its saver with it.
    local pid
    pid=$(saver_pid)
    kill -KILL "$daemon_pid"
    wait_for 2000 eval '[[ ! -d /proc/'"$pid"' ]]' || fail "the saver outlived the daemon's SIGKILL by 2 s"
    wait "$daemon_pid" 2>/dev/null
    forget_pid "$daemon_pid"
    expect_no_process_left "$run_mark"
    log "SIGKILL to the daemon ended its saver too"
}

# A bare window manager with a session bus: the daemon offers
# org.freedesktop.ScreenSaver, and an inhibitor held there holds it off
# until its holder leaves the bus.
idle_row_x11_inhibitor()
{
    idle_on_x11
    start_session_bus
    desktop_openbox
    start_daemon 'inhibitors through org.freedesktop.ScreenSaver'
    start_bus_inhibitor
    held_off_until_the_holder_dies "an org.freedesktop.ScreenSaver inhibitor is held"
    expect_sigterm_ends_all
}

# Another screen saver on the display: xscreensaver itself, or a client
# that holds the X server's saver registration (as xss-lock does). One
# line, status 1, each; once they are gone the daemon starts.
expect_refused_beside()
{
    "$E2E_PROGRAM" --idle=${idle_seconds}s >"$e2e_tmp/daemon.out" 2>"$e2e_tmp/daemon.err"
    local status=$?
    ((status == 1)) || fail "beside $1: status $status, expected 1"
    grep -q -- "$2" "$e2e_tmp/daemon.err" || fail "beside $1 it said: $(head -c 300 "$e2e_tmp/daemon.err")"
    (($(wc -l <"$e2e_tmp/daemon.err") == 1)) || fail "more than one line: $(head -c 300 "$e2e_tmp/daemon.err")"
    log "refused beside $1: $(<"$e2e_tmp/daemon.err")"
}

xscreensaver_up() { xprop -root _SCREENSAVER_STATUS 2>/dev/null | grep -q =; }

idle_row_x11_conflict()
{
    require_tools xscreensaver xprop
    idle_on_x11
    desktop_openbox
    # xscreensaver refuses to lock as root: as root, the test runs it as nobody.
    mkdir -p "$e2e_tmp/xscreensaver-home"
    if ((${#nobody[@]})); then
        chmod 711 "$e2e_tmp"
        chown 65534:65534 "$e2e_tmp/xscreensaver-home"
    fi
    start_part xscreensaver "${nobody[@]}" env HOME="$e2e_tmp/xscreensaver-home" xscreensaver -no-splash
    local xscreensaver_pid=${e2e_pids[-1]}
    wait_for 10000 xscreensaver_up || fail "xscreensaver did not come up"
    expect_refused_beside xscreensaver 'xscreensaver already runs on this X display'
    stop_pid "$xscreensaver_pid"
    start_holder register
    expect_refused_beside "a registered saver" 'another program already runs the X server'
    kill_holder
    start_daemon MIT-SCREEN-SAVER
    nudge
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "once the other savers are gone"
    expect_sigterm_ends_all
}

# logind (python3-dbusmock's, on a private system bus): no saver while
# BlockInhibited names idle; the saver once the block goes; PrepareForSleep
# ends it, and the daemon waits on for the next idle time.
idle_row_x11_logind()
{
    require_tools dbus-daemon gdbus
    /usr/bin/python3 -c 'import dbusmock' 2>/dev/null ||
        fail "python3-dbusmock is missing (Debian package python3-dbusmock)"
    idle_on_x11
    desktop_openbox
    start_stand_in_logind
    logind_call org.freedesktop.DBus.Mock.AddProperty org.freedesktop.login1.Manager BlockInhibited \
        "<'shutdown:idle'>" >/dev/null || fail "AddProperty BlockInhibited"
    start_daemon MIT-SCREEN-SAVER
    nudge
    expect_no_saver_for $(((idle_seconds + 2) * 1000)) "while logind's BlockInhibited names idle"
    logind_call org.freedesktop.DBus.Mock.UpdateProperties org.freedesktop.login1.Manager \
        "{'BlockInhibited': <'shutdown'>}" >/dev/null || fail "UpdateProperties BlockInhibited"
    # The block is asked at each idle report; the one under the block
    # started the idle time over.
    expect_saver "$(now_ms)" $(((2 * idle_seconds + 5) * 1000)) "after logind's idle block went"
    local pid
    pid=$(saver_pid)
    logind_call org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager PrepareForSleep b \
        "[<true>]" >/dev/null || fail "EmitSignal PrepareForSleep"
    # The saver has three seconds to end on its SIGTERM before its SIGKILL.
    wait_for 6000 eval '[[ ! -d /proc/'"$pid"' ]]' ||
        fail "the saver still runs 6 s after PrepareForSleep(true): $(saver_state "$pid")"
    alive "$daemon_pid" || fail "the daemon ended with the saver$(daemon_status)"
    log "PrepareForSleep(true) ended the saver"
    nudge
    expect_saver "$last_input_ms" $(((idle_seconds + 5) * 1000)) "after the sleep"
    expect_sigterm_ends_all
}

# A full-screen window with the focus (a game played with a controller, a
# film) holds it off on X11; the saver comes once the window is full screen
# no longer.
full_screen_focused()
{
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
    [[ $((active)) == $((logo_wid)) ]] && xprop -id "$logo_wid" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN
}

idle_row_x11_fullscreen()
{
    require_tools xlogo wmctrl xprop
    idle_on_x11
    desktop_openbox
    start_xlogo
    wmctrl -i -r "$logo_wid" -b add,fullscreen && wmctrl -i -a "$logo_wid" || fail "wmctrl failed"
    wait_for 10000 full_screen_focused || fail "xlogo is not full screen with the focus"
    start_daemon MIT-SCREEN-SAVER
    nudge
    expect_no_saver_for $(((idle_seconds + 2) * 1000)) "while a full-screen window has the focus"
    wmctrl -i -r "$logo_wid" -b remove,fullscreen || fail "wmctrl failed"
    # The last idle report under the full-screen window started the idle time over.
    expect_saver "$(now_ms)" $(((2 * idle_seconds + 5) * 1000)) "once the window is full screen no longer"
    expect_sigterm_ends_all
}

# sway 1.7: org_kde_kwin_idle. The saver comes, a key ends it, it comes
# again; a visible window with an idle inhibitor holds it off until it is
# killed.
idle_row_sway()
{
    idle_on_x11
    desktop_sway
    program_env=(-u DISPLAY WAYLAND_DISPLAY="$sway_wayland")
    start_daemon org_kde_kwin_idle
    nudge
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "first"
    expect_saver_stays
    expect_key_ends_saver
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "again"
    expect_key_ends_saver
    start_wayland_inhibitor "$sway_wayland"
    wait_for 5000 sway_shows toruslife-e2e-inhibitor || fail "sway shows no inhibiting window"
    held_off_until_the_holder_dies "a visible window holds a zwp_idle_inhibitor_v1"
    expect_sigterm_ends_all
}

# Input that keeps coming, every quarter of a second for the idle time and
# 2 s more, holds the saver off; then it comes.
held_off_by_input()
{
    local deadline=$(($(now_ms) + (idle_seconds + 2) * 1000))
    while (($(now_ms) < deadline)); do
        nudge
        saver_runs && fail "the saver came while input kept coming"
        sleep 0.25
    done
    log "no saver while input came for $(((idle_seconds + 2) * 1000)) ms"
    expect_saver "$last_input_ms" $(((idle_seconds + 5) * 1000)) "after the input stopped"
    expect_saver_stays
}

# KWin on Wayland (nested on the X server): ext_idle_notifier_v1. Input
# holds it off, and so does a visible window with an idle inhibitor; when
# the compositor goes, the daemon ends with 1. Debian's
# kwin_wayland carries a file capability that some containers refuse to
# run; a copy has none.
idle_row_kwin()
{
    require_tools kwin_wayland
    idle_on_x11
    start_session_bus
    mkdir -p "$e2e_tmp/kwin-bin"
    cp "$(command -v kwin_wayland)" "$e2e_tmp/kwin-bin/kwin_wayland"
    xdotool mousemove 1919 1079
    start_part kwin_wayland env QT_QPA_PLATFORM=wayland KWIN_COMPOSE=Q "$e2e_tmp/kwin-bin/kwin_wayland" \
        --x11-display "$DISPLAY" --socket wayland-kwin --width 1920 --height 1080 --no-lockscreen
    local kwin_pid=${e2e_pids[-1]}
    wait_for 20000 test -S "$XDG_RUNTIME_DIR/wayland-kwin" || fail "kwin_wayland did not come up"
    wait_for 15000 compositor_window || fail "no window of kwin_wayland on $DISPLAY"
    sleep 1
    compositor_is_the_monitor
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-kwin)
    start_daemon ext_idle_notifier_v1
    held_off_by_input
    expect_key_ends_saver
    start_wayland_inhibitor wayland-kwin
    held_off_until_the_holder_dies "a visible window holds a zwp_idle_inhibitor_v1"
    # The compositor goes while the saver runs: one line, status 1, and the
    # saver goes with it.
    local pid status
    pid=$(saver_pid)
    stop_pid "$kwin_pid"
    wait_for 5000 eval '! alive '"$daemon_pid" || fail "the daemon still runs 5 s after the compositor went"
    wait "$daemon_pid"
    status=$?
    forget_pid "$daemon_pid"
    ((status == 1)) || fail "the compositor gone: status $status, expected 1"
    grep -qx 'toruslife: the Wayland compositor went away' "$daemon_err" ||
        fail "the compositor gone, it said: $(head -c 300 "$daemon_err")"
    wait_for 3000 eval '[[ ! -d /proc/'"$pid"' ]]' || fail "the saver outlived the compositor"
    expect_no_process_left "$run_mark"
    log "the compositor went: status 1, the saver gone"
}

mutter_idle_monitor_up()
{
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.gnome.Mutter.IdleMonitor 2>/dev/null | grep -q true
}

# GNOME's Mutter (on the X server, with a session bus): its idle monitor.
idle_row_mutter()
{
    idle_on_x11
    start_session_bus
    desktop_mutter
    wait_for 10000 mutter_idle_monitor_up || fail "Mutter offers no org.gnome.Mutter.IdleMonitor"
    start_daemon org.gnome.Mutter.IdleMonitor
    held_off_by_input
    expect_key_ends_saver
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "again"
    expect_sigterm_ends_all
}

# GNOME on Wayland: Mutter nested (a Wayland compositor in a window of the
# X server) offers neither Wayland idle protocol; the daemon falls to its
# idle monitor on the session bus.
idle_row_mutter_wayland()
{
    idle_on_x11
    start_session_bus
    xdotool mousemove 1919 1079
    start_part mutter env MUTTER_DEBUG_DUMMY_MODE_SPECS=1920x1080 mutter --nested --wayland --no-x11 \
        --wayland-display=wayland-mutter
    wait_for 20000 test -S "$XDG_RUNTIME_DIR/wayland-mutter" || fail "mutter did not come up"
    wait_for 15000 compositor_window || fail "no window of mutter on $DISPLAY"
    wait_for 10000 mutter_idle_monitor_up || fail "Mutter offers no org.gnome.Mutter.IdleMonitor"
    sleep 1
    compositor_is_the_monitor
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-mutter)
    start_daemon org.gnome.Mutter.IdleMonitor
    held_off_by_input
    expect_key_ends_saver
    expect_saver "$(now_ms)" $(((idle_seconds + 5) * 1000)) "again"
    expect_sigterm_ends_all
}

idle_row()
{
    desktop_started_ms=$(now_ms)
    "idle_row_${E2E_DESKTOP#idle_}"
    local IFS=';'
    summary="${delays[*]}"
}
