#!/bin/bash
# The program on the desktops people run: each window manager, panel and
# Wayland compositor with its stock Debian configuration, on an Xvfb of its
# own, and the screen-saver hosts that run the installed program. For each:
# a screenshot shows nothing but the program's colours on every pixel of
# every monitor, the program still runs after a few seconds without input,
# a key ends it with 0, and no process that it started is left behind.
# Usage: desktops.sh DESKTOP PROGRAM [BUILD_DIR]
# BUILD_DIR (the CMake build folder) is for the rows that install the
# program: mate_screensaver. A DESKTOP that ends in _two_monitors runs on a
# 3200x1080 screen split by xrandr into 1920x1080 and 1280x1024 side by
# side.
#
# The window managers that need no session bus run without one, as a bare
# X session does; with dbus-x11 installed, a D-Bus autolaunch by the program
# leaves daemons behind, which the check for processes of its making finds.
E2E_DESKTOP=${1:?usage: desktops.sh DESKTOP PROGRAM [BUILD_DIR]}
E2E_PROGRAM=${2:?usage: desktops.sh DESKTOP PROGRAM [BUILD_DIR]}
E2E_BUILD=${3:-}
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
e2e_tool_package+=([tint2]=tint2 [icewm]=icewm [fluxbox]=fluxbox [xfwm4]=xfwm4 [xfce4-panel]=xfce4-panel
    [i3]=i3-wm [i3bar]=i3-wm [i3status]=i3status [awesome]=awesome [bspwm]=bspwm [sxhkd]=sxhkd
    [sway]=sway [swaybar]=sway [swaymsg]=sway [Xwayland]=xwayland [cage]=cage [weston]=weston
    [kwin_x11]=kwin-x11 [mutter]=mutter [mate-screensaver]=mate-screensaver
    [mate-screensaver-command]=mate-screensaver [gsettings]=libglib2.0-bin [gdbus]=libglib2.0-bin
    [xss-lock]=xss-lock [xset]=x11-xserver-utils [xrandr]=x11-xserver-utils [xsetroot]=x11-xserver-utils
    [dbus-daemon]=dbus-daemon [dbus-run-session]=dbus-daemon [kwin_wayland]=kwin-wayland [dbus-launch]=dbus-x11 [setpriv]=util-linux [unshare]=util-linux
    [xwininfo]=x11-utils [identify]=imagemagick [foot]=foot [gnome-shell]=gnome-shell [Xephyr]=xserver-xephyr)
# shellcheck disable=SC2034  # read by start_display
e2e_with_openbox=0

# What the desktops start on their own (autostart entries, daemons) shares
# the private home: whatever is left of it at the end is ended.
end_what_the_desktop_left()
{
    local status=$? pid
    for pid in $(processes_with "HOME=$e2e_tmp/home"); do
        [[ " ${e2e_pids[*]} " == *" $pid "* ]] || kill -KILL "$pid" 2>/dev/null
    done
    # A file system that a desktop's helper mounted in the runtime folder
    # (gvfs) goes with it.
    local mount_point
    while read -r mount_point; do
        umount -l "$mount_point" 2>/dev/null
    done < <(awk -v top="$e2e_tmp/" 'index($2, top) == 1 { print $2 }' /proc/mounts)
    # E2E_SHOT_DIR keeps the last screenshot, for a look at what was seen.
    [[ -n ${E2E_SHOT_DIR:-} && -n $shot && -f $shot ]] && cp "$shot" "$E2E_SHOT_DIR/$E2E_DESKTOP.png"
    (exit "$status")
    e2e_cleanup
}
trap end_what_the_desktop_left EXIT

# What the program paints: black and the colours of its live cells.
live_colours=(0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 FF5555 5555FF 55FF55 55FFFF FF55FF)
monitors=()          # the monitors to be covered, as WIDTHxHEIGHT+X+Y of the screenshot
desktop_started_ms=0
desktop_up_ms=0      # how long the desktop took to come up
# Every process the program starts inherits this variable; none may be left
# once it has ended.
run_mark="TORUSLIFE_E2E_RUN=${e2e_tmp##*/}"
user_pid=""          # the process that runs the program for a host or a compositor
leftover_marks=("$run_mark")  # environment entries of what the program starts

# ---- The desktop's surroundings -------------------------------------------

# A home, configuration, cache and data folder of the desktop's own, empty,
# so that each program falls back to its stock configuration, and a private
# runtime folder.
private_home()
{
    export HOME=$e2e_tmp/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    export XDG_RUNTIME_DIR=$e2e_tmp/runtime
    unset XDG_CONFIG_DIRS XDG_DATA_DIRS XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

bus_up() { [[ -S $1 ]] && gdbus call --address "unix:path=$1" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId >/dev/null 2>&1; }

# A private dbus-daemon standing in for the system bus, which the rows
# hide or lack; DBUS_SYSTEM_BUS_ADDRESS names it.
start_stand_in_system_bus()
{
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$e2e_tmp/system-bus" \
        >"$e2e_tmp/system-bus.log" 2>&1 &
    started "$!"
    wait_for 30000 bus_up "$e2e_tmp/system-bus" || fail "the stand-in system bus did not come up"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$e2e_tmp/system-bus
}

# python3-dbusmock's logind on a stand-in system bus of its own.
start_stand_in_logind()
{
    start_stand_in_system_bus
    start_part logind /usr/bin/python3 -m dbusmock --system --template logind
    wait_for 30000 logind_up || fail "the stand-in logind did not come up"
}

# A private session bus, as a desktop session has, exported for what
# follows.
start_session_bus()
{
    require_tools dbus-daemon gdbus
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$e2e_tmp/session-bus" \
        >"$e2e_tmp/session-bus.log" 2>&1 &
    started "$!"
    wait_for 30000 bus_up "$e2e_tmp/session-bus" || fail "the session bus did not come up"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$e2e_tmp/session-bus
}

# Starts the command given, with its output in $1.log.
start_part()
{
    local name=$1
    shift
    "$@" >"$e2e_tmp/$name.log" 2>&1 &
    started "$!"
}

# True when a window of the class $1 (WM_CLASS's class or instance) is
# mapped.
visible_window_of_class()
{
    [[ -n $(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -n 1) ]] ||
        [[ -n $(xdotool search --onlyvisible --classname "$1" 2>/dev/null | head -n 1) ]]
}

# A viewable window of that class wider than 100 pixels: a panel, not one
# of the one-pixel windows some managers keep for themselves.
visible_bar_of_class()
{
    local id width
    for id in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
        width=$(xwininfo -id "$id" 2>/dev/null | awk '/^ *Width:/ { print $2 }')
        ((${width:-0} > 100)) && return 0
    done
    return 1
}

expect_window_manager()
{
    wait_for 30000 wm_manages_a_window || fail "$E2E_DESKTOP manages no window on $DISPLAY"
}

expect_panel()
{
    wait_for 30000 visible_window_of_class "$1" || fail "no $1 window on $DISPLAY"
}

# ---- The desktops ---------------------------------------------------------
# desktop_NAME starts the desktop on the display and returns once it is up,
# panels drawn.

# A bare X session: no window manager, no session bus.
desktop_no_window_manager()
{
    require_tools dbus-launch
}

desktop_openbox()
{
    require_tools dbus-launch
    start_part openbox openbox --sm-disable
    expect_window_manager
}

desktop_openbox_tint2()
{
    desktop_openbox
    start_part tint2 tint2
    expect_panel tint2
}

# icewm draws its taskbar itself.
desktop_icewm()
{
    start_part icewm icewm
    expect_window_manager
    expect_panel TaskBar
}

# fluxbox writes its stock files into ~/.fluxbox on its first start; the
# toolbar (a window with no name) comes with them, and the wallpaper last.
desktop_fluxbox()
{
    start_part fluxbox fluxbox
    expect_window_manager
    wait_for 30000 test -e "$HOME/.fluxbox/lastwallpaper" || fail "fluxbox set no wallpaper"
    sleep 1
}

# The panel's stock layout is what its first start offers as the default.
desktop_xfwm4_panel()
{
    start_session_bus
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    cp /etc/xdg/xfce4/panel/default.xml "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
    start_part xfwm4 xfwm4 --compositor=off
    expect_window_manager
    start_part xfce4-panel xfce4-panel
    expect_panel xfce4-panel
}

# i3's stock configuration starts i3bar with i3status. On the first start
# it also runs i3-config-wizard, which grabs the keyboard until the user
# answers; a copy of the stock file where the wizard looks for the user's
# own is the state after that answer.
desktop_i3()
{
    mkdir -p "$XDG_CONFIG_HOME/i3"
    cp /etc/i3/config "$XDG_CONFIG_HOME/i3/config"
    start_part i3 i3
    expect_window_manager
    expect_panel i3bar
}

# awesome's stock rc.lua has a bar at the top and a wallpaper. Its own 1 x 1
# window is viewable first; the bar, mapped later, would go above a program
# started before it, under the parked pointer. Under load awesome is still
# busy with its start for a second after the bar is up (its log says how
# long its main loop took), and the focus it sets then would end a program
# started meanwhile: the program starts once awesome is idle.
desktop_awesome()
{
    start_part awesome awesome
    local awesome_pid=${e2e_pids[-1]}
    expect_window_manager
    wait_for 30000 visible_bar_of_class awesome || fail "no awesome bar on $DISPLAY"
    wait_for 30000 process_idle "$awesome_pid" || fail "awesome is still busy 30 s after its bar came up"
}

# The processor time process $1 has used, in clock ticks.
processor_ticks()
{
    local stat fields
    { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
    read -r -a fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

# True when process $1 uses no processor time for half a second.
process_idle()
{
    local before
    before=$(processor_ticks "$1") || return 1
    sleep 0.5
    [[ $(processor_ticks "$1") == "$before" ]]
}

# bspwm's example bspwmrc and sxhkdrc, as its documentation says to install
# them (a system that leaves out /usr/share/doc has none: bspwm then runs
# with its built-in defaults).
desktop_bspwm()
{
    local examples=/usr/share/doc/bspwm/examples
    if [[ -f $examples/bspwmrc ]]; then
        mkdir -p "$XDG_CONFIG_HOME/bspwm" "$XDG_CONFIG_HOME/sxhkd"
        install -m 755 "$examples/bspwmrc" "$XDG_CONFIG_HOME/bspwm/bspwmrc"
        install -m 644 "$examples/sxhkdrc" "$XDG_CONFIG_HOME/sxhkd/sxhkdrc"
    else
        log "no $examples/bspwmrc: bspwm with its defaults"
    fi
    start_part bspwm bspwm
    expect_window_manager
}

# KWin goes on setting itself up for a while after it manages windows: a
# window that comes up in its first second or so has ended the program by
# itself (status 0) in three runs of four, and once showed KWin's 36x36
# corner glow at 0,0 above it. A screen saver comes long after.
desktop_kwin()
{
    start_session_bus
    start_part kwin kwin_x11
    expect_window_manager
    sleep 2
}

desktop_mutter()
{
    start_session_bus
    start_part mutter mutter --x11 --replace
    expect_window_manager
}

# ---- Where another client has the input, or the screen changes ----------------
# These rows check more than the others (full_checks): alive ten seconds
# without input, a key ends it, and in a second start pointer motion ends
# it. before_each_start and during_second_run, when set, name what the
# desktop does before each start of the program and a second into the
# second run.

full_checks=0
before_each_start=""
during_second_run=""

# GNOME Shell in its X11 mode. It follows the login session through
# logind, and a container has none: in a mount namespace of its own, empty
# file systems hide /run/systemd (there is no systemd) and /run/dbus (the
# machine's system bus), and a bus of the test's stands in for the system
# bus. It starts with its overview open, which it draws above every
# window; the overview is closed first, as a session that has been idle
# long enough for a screen saver shows the desktop.
desktop_gnome_shell_x11()
{
    require_tools gnome-shell dbus-daemon gdbus unshare
    start_session_bus
    start_stand_in_system_bus
    local as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(--map-root-user)
    # shellcheck disable=SC2016  # for the inner shell
    start_part gnome-shell unshare "${as_root[@]}" --mount sh -c \
        'for d in /run/systemd /run/dbus; do [ ! -d $d ] || mount -t tmpfs none $d || exit 1; done
         exec gnome-shell --x11 --replace'
    wait_for 30000 gnome_shell_runs || fail "gnome-shell did not come up: $(tail -n 3 "$e2e_tmp/gnome-shell.log")"
    # The overview opens once the shell has started.
    wait_for 20000 gnome_shell_overview_is true || log "gnome-shell's overview did not open"
    wait_for 20000 gnome_shell_overview_is false || fail "gnome-shell's overview does not close"
    sleep 1
    full_checks=1
}

gnome_shell_runs() { [[ $(wmctrl -m 2>/dev/null | sed -n 's/^Name: //p') == "GNOME Shell" ]]; }

# True when the shell's overview is open ($1 true) or closed ($1 false); it
# is closed with Escape once the shell takes keys.
gnome_shell_overview_is()
{
    local state
    state=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null) || return 1
    [[ $state == *"<$1>"* ]] && return 0
    [[ $1 == false ]] && xdotool key Escape
    return 1
}

# openbox with its root menu open (a right click on the desktop) as the
# program starts: the menu holds the pointer and the keyboard.
desktop_openbox_root_menu()
{
    desktop_openbox
    full_checks=1
    before_each_start=open_root_menu
}

open_root_menu()
{
    # Still open from the last run (the key went to it): it stays.
    another_client_grabs && return 0
    xdotool mousemove 700 400 click 3
    wait_for 5000 another_client_grabs || fail "openbox's root menu took no grab"
}

# True when another client holds the pointer or the keyboard: the grab
# holder gets neither at once.
another_client_grabs()
{
    [[ $(E2E_GRAB_TRY_MS=0 grab_outcome) != grabbed ]]
}

grab_outcome()
{
    local out
    out=$(timeout 5 "$E2E_GRAB_HOLDER" "${E2E_GRAB_TRY_MS:-0}" </dev/null)
    echo "$out"
}

holder_pid=""

# Another client (a test helper) holds an active grab of the pointer and
# the keyboard as the program starts, and for its whole run.
desktop_openbox_grab_at_start()
{
    desktop_openbox
    full_checks=1
    before_each_start=hold_grabs
}

# Starts the grab holder after DELAY seconds, to try for TRIES_MS and hold
# what it gets; a pipe opened both ways keeps it holding (it blocks no one)
# until it is stopped. The holder says on holder.out what it got.
start_grab_holder()
{
    local delay=$1 tries_ms=$2
    [[ -x ${E2E_GRAB_HOLDER:-} ]] || fail "this row needs the grab holder (E2E_GRAB_HOLDER=toruslife_e2e_grab_holder)"
    [[ -n $holder_pid ]] && { stop_pid "$holder_pid"; holder_pid=""; }
    mkfifo "$e2e_tmp/holder.in" 2>/dev/null
    # shellcheck disable=SC2034  # the descriptor only holds the pipe open
    exec {holder_in}<>"$e2e_tmp/holder.in"
    : >"$e2e_tmp/holder.out"
    (sleep "$delay"; exec "$E2E_GRAB_HOLDER" "$tries_ms" <"$e2e_tmp/holder.in" >"$e2e_tmp/holder.out") &
    holder_pid=$!
    started "$holder_pid"
}

hold_grabs()
{
    start_grab_holder 0 2000
    wait_for 5000 test -s "$e2e_tmp/holder.out" || fail "the grab holder said nothing"
    [[ $(<"$e2e_tmp/holder.out") == grabbed ]] || fail "the grab holder got: $(<"$e2e_tmp/holder.out")"
    log "another client holds the pointer and the keyboard"
}

# Another client tries for three seconds to take the grabs while the
# program runs, and holds whatever it got.
desktop_openbox_grab_mid_run()
{
    desktop_openbox
    full_checks=1
    before_each_start=take_grabs_mid_run
}

take_grabs_mid_run()
{
    [[ -s $e2e_tmp/holder.out ]] && log "the other client's tries for the grabs mid-run: $(<"$e2e_tmp/holder.out")"
    start_grab_holder 2 3000
}

# RandR gives the root window a larger size while the program runs, as a
# monitor plugged in does: Xephyr, nested on the Xvfb, at 1280x720 and
# resized to the Xvfb's 1920x1080 (Xvfb itself cannot grow its root).
desktop_randr_growth()
{
    require_tools Xephyr
    local n host=$DISPLAY
    for n in $(free_display_numbers | head -n 20); do
        display_number_free "$n" || continue
        Xephyr ":$n" -screen 1280x720 -resizeable -nolisten tcp -noreset >"$e2e_tmp/xephyr.log" 2>&1 &
        started "$!"
        wait_for 15000 xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        n=""
    done
    [[ -n $n ]] || fail "Xephyr did not come up"
    xephyr_window=$(xdotool search --class Xephyr | head -n 1)
    [[ -n $xephyr_window ]] || fail "no window of Xephyr on $host"
    xvfb_display=$host
    export DISPLAY=:$n
    xsetroot -solid '#7F7F7F'
    start_part openbox openbox --sm-disable
    expect_window_manager
    monitors=("1280x720+0+0")
    full_checks=1
    before_each_start=root_at_1280x720
    during_second_run=grow_root_to_1920x1080
}

xephyr_window=""
xvfb_display=""

root_size_is() { [[ $(xdpyinfo | awk '/dimensions:/ { print $2; exit }') == "$1" ]]; }

root_at_1280x720()
{
    DISPLAY=$xvfb_display xdotool windowsize "$xephyr_window" 1280 720
    wait_for 5000 root_size_is 1280x720 || fail "the root window stays $(xdpyinfo | awk '/dimensions:/ { print $2; exit }')"
    monitors=("1280x720+0+0")
    sleep 0.5
}

grow_root_to_1920x1080()
{
    DISPLAY=$xvfb_display xdotool windowsize "$xephyr_window" 1920 1080
    wait_for 5000 root_size_is 1920x1080 || fail "the root window did not grow"
    log "the root window grew to 1920x1080"
    monitors=("1920x1080+0+0")
    sleep 1
}

# The second screen of an X server with two: DISPLAY=:N.1, openbox on
# the first. The program runs there standalone and as a guest in that
# screen's root window.
desktop_second_screen()
{
    start_part openbox openbox --sm-disable
    expect_window_manager
    export DISPLAY=$DISPLAY.1
    xsetroot -solid '#7F7F7F'
    monitors=("1280x1024+0+0")
    full_checks=1
}

# ---- Nested Wayland compositors ---------------------------------------------
# The compositor draws its one output into a window on Xvfb; the output is
# the monitor to cover. Its input comes from Xvfb, where the pointer has to
# enter the window before the compositor follows it.

compositor_wid=""

# True once the compositor's window, a child of the root window of 640
# pixels or more across, is mapped; its id goes to compositor_wid.
compositor_window()
{
    local wid
    for wid in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        (($(xwininfo -id "$wid" | awk '/Width:/ {print $2}') >= 640)) || continue
        compositor_wid=$wid
        return 0
    done
    return 1
}

# The compositor's window is the monitor; the pointer goes into it.
compositor_is_the_monitor()
{
    # shellcheck disable=SC2034  # set by the eval with the rest
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$compositor_wid")"
    monitors=("${WIDTH}x${HEIGHT}+$X+$Y")
    xdotool mousemove $((X + WIDTH / 2 - 40)) $((Y + HEIGHT / 2 - 40))
    sleep 0.1
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}

# sway refuses to run as root: run by root, it runs as nobody, with a home
# and a runtime folder that nobody owns.
nobody=()
[[ $(id -u) -eq 0 ]] && nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env USER=nobody LOGNAME=nobody)

home_for_nobody()
{
    ((${#nobody[@]})) || return 0
    chmod 711 "$e2e_tmp"
    chown -R 65534:65534 "$HOME" "$XDG_RUNTIME_DIR"
}

# The program runs as the compositor's user (Xwayland lets no other in): a
# copy that nobody can run.
program_as_nobody()
{
    mkdir -m 755 "$e2e_tmp/bin"
    install -m 755 "$E2E_PROGRAM" "$e2e_tmp/bin/toruslife"
    E2E_PROGRAM=$e2e_tmp/bin/toruslife
    program_user=("${nobody[@]}")
}

sway_socket=""
sway_wayland=""   # sway's WAYLAND_DISPLAY
sway_xwayland=""  # the display of sway's Xwayland

sway_ready()
{
    sway_socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'sway-ipc.*.sock' 2>/dev/null | head -n 1)
    sway_wayland=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' 2>/dev/null | head -n 1)
    [[ -n $sway_socket && -n $sway_wayland ]] && swaymsg -s "$sway_socket" -t get_outputs >/dev/null 2>&1
}

sway_pid=""

desktop_sway()
{
    require_tools sway swaymsg swaybar
    home_for_nobody
    xdotool mousemove 1919 1079
    WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
        "${nobody[@]}" env HOME="$HOME" sway >"$e2e_tmp/sway.log" 2>&1 &
    sway_pid=$!
    started "$sway_pid"
    wait_for 30000 sway_ready || fail "sway did not come up"
    # The output fills the X server's screen.
    swaymsg -s "$sway_socket" output X11-1 mode 1920x1080 >/dev/null 2>&1
    wait_for 30000 compositor_window || fail "no window of sway on $DISPLAY"
    sleep 0.5
    expect_panel_in_output swaybar
    compositor_is_the_monitor
    program_as_nobody
}

# Waits for the process of the compositor's panel, $1, and gives it a
# second to draw.
expect_panel_in_output()
{
    wait_for 30000 panel_process "$1" || fail "no $1"
    sleep 1
}

panel_process()
{
    local pid
    for pid in $(processes_with "HOME=$HOME" "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"); do
        [[ $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) == *"$1"* ]] && return 0
    done
    return 1
}

# True when sway's tree holds a window of the app_id given.
sway_shows()
{
    swaymsg -s "$sway_socket" -t get_tree 2>/dev/null | grep -q "\"app_id\": \"$1\""
}

# The program as a Wayland client of sway, with no X display.
desktop_sway_wayland()
{
    desktop_sway
    program_env=(-u DISPLAY WAYLAND_DISPLAY="$sway_wayland")
}

# The same with another window open, which sway tiles beside a new one: its
# stock terminal, foot, running a sleep rather than a shell (a session with no
# SHELL and no login shell of its own would see the terminal close at once).
desktop_sway_wayland_beside_a_window()
{
    require_tools foot
    desktop_sway_wayland
    swaymsg -s "$sway_socket" exec "foot sleep 600" >/dev/null 2>&1
    wait_for 30000 sway_shows foot || fail "no foot window"
    sleep 1
}

# The program as an X client of sway's Xwayland, with only DISPLAY set.
desktop_sway_xwayland()
{
    desktop_sway
    start_xwayland_client
    program_env=(-u WAYLAND_DISPLAY DISPLAY="$sway_xwayland")
}

# The same, with the program started first in the session (a later start
# there may find the X pointer where the last program's window left it, and
# the compositor's next pointer event moves it back): the program through
# its episode changes alone.
desktop_sway_xwayland_episodes()
{
    desktop_sway_xwayland
}

# As a sway configuration's exec line or swayidle runs it: both DISPLAY
# (sway's Xwayland) and WAYLAND_DISPLAY set.
desktop_sway_exec()
{
    desktop_sway
    start_xwayland_client
    program_env=(DISPLAY="$sway_xwayland" WAYLAND_DISPLAY="$sway_wayland")
}

# sway starts its Xwayland when the first X client connects to the display
# that it gives the programs it starts.
start_xwayland_client()
{
    swaymsg -s "$sway_socket" exec "echo \$DISPLAY >$XDG_RUNTIME_DIR/display" >/dev/null 2>&1
    wait_for 30000 test -s "$XDG_RUNTIME_DIR/display" || fail "sway gives its programs no DISPLAY"
    sway_xwayland=$(<"$XDG_RUNTIME_DIR/display")
    [[ $sway_xwayland == :* ]] || fail "sway gives its programs DISPLAY=$sway_xwayland"
}

desktop_weston()
{
    require_tools weston
    xdotool mousemove 1919 1079
    start_part weston weston --backend=x11-backend.so --socket=wayland-e2e --width=1920 --height=1080 --idle-time=0
    wait_for 30000 test -S "$XDG_RUNTIME_DIR/wayland-e2e" || fail "weston did not come up"
    wait_for 30000 compositor_window || fail "no window of weston on $DISPLAY"
    expect_panel_in_output weston-desktop-shell
    compositor_is_the_monitor
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-e2e)
}

# cage runs one program, the way a kiosk or `cage -- toruslife` does; it
# sets DISPLAY (its Xwayland) and WAYLAND_DISPLAY for it. Like sway it
# refuses to run as root.
desktop_cage()
{
    require_tools cage
    home_for_nobody
    xdotool mousemove 1919 1079
    launched_by cage "${nobody[@]}" env HOME="$HOME" WLR_BACKENDS=x11 WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 cage --
    wait_for 30000 compositor_window || fail "no window of cage on $DISPLAY"
    compositor_is_the_monitor
}

# ---- Wayland compositors with several outputs; kwin and mutter nested -------
# Each output of a nested compositor is a window on Xvfb; the windows are
# laid side by side, and each is a monitor to cover. These rows run the
# program twice: once to see every output covered for ten seconds without
# input and a key end it, once to see pointer motion end it. A row whose
# name ends in _pointer_on_second has the pointer on the second output at
# the start.

compositor_wids=()
compositor_outputs=1  # outputs of the compositor being started
pointer_output=0      # the output (0, 1, ...) where the pointer is at the start

# True once $1 compositor windows (children of the root window, 640 pixels
# or more across) are viewable; their ids, in the order they were made, go
# to compositor_wids.
compositor_windows()
{
    local wid list=()
    for wid in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        (($(xwininfo -id "$wid" | awk '/Width:/ {print $2}') >= 640)) || continue
        list+=("$wid")
    done
    mapfile -t compositor_wids < <(printf '%d\n' "${list[@]}" | sort -n)
    ((${#compositor_wids[@]} >= $1))
}

window_at() { [[ $(xdotool getwindowgeometry "$1" 2>/dev/null) == *"Position: $2,0 "* ]]; }

# Lays the compositor's windows side by side from the left and makes them
# the monitors; the pointer goes into the output $pointer_output, unless
# $1 is "pointer_stays".
outputs_are_the_monitors()
{
    wait_for 30000 compositor_windows "$compositor_outputs" ||
        fail "$compositor_outputs window(s) of the compositor expected on $DISPLAY, found ${#compositor_wids[@]}"
    # shellcheck disable=SC2034  # set by the eval with the rest
    local wid x=0 X Y WIDTH HEIGHT WINDOW SCREEN
    monitors=()
    for wid in "${compositor_wids[@]}"; do
        xdotool windowmove "$wid" "$x" 0
        wait_for 30000 window_at "$wid" "$x" || fail "the compositor's window $wid did not move to $x,0"
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        monitors+=("${WIDTH}x${HEIGHT}+$X+$Y")
        x=$((x + WIDTH))
    done
    [[ ${1:-} == pointer_stays ]] || pointer_into_output "$pointer_output"
}

# Moves the pointer into the middle of output $1, in two steps: the
# compositor follows the pointer once it moves within its window.
pointer_into_output()
{
    local w h x y
    IFS='x+' read -r w h x y <<<"${monitors[$1]}"
    xdotool mousemove $((x + w / 2 - 40)) $((y + h / 2 - 40))
    sleep 0.1
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
}

# Rows named NAME_pointer_on_second are NAME with the pointer on output 1.
for _row in sway_two_outputs weston_two_outputs kwin_wayland_two_outputs; do
    eval "desktop_${_row}_pointer_on_second() { pointer_output=1; desktop_${_row}; }"
done
unset _row

# A nested sway as nobody with OUTPUTS outputs of 960 x 1080 side by side
# (wlroots makes each output window 1024 x 768 first), its bar up; the
# program runs as nobody, a Wayland client of it.
start_sway_outputs()
{
    local outputs=$1 i
    require_tools sway swaymsg
    home_for_nobody
    WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=$outputs WLR_LIBINPUT_NO_DEVICES=1 \
        "${nobody[@]}" env HOME="$HOME" sway >"$e2e_tmp/sway.log" 2>&1 &
    sway_pid=$!
    started "$sway_pid"
    wait_for 20000 sway_ready || fail "sway did not come up"
    for ((i = 1; i <= outputs; i++)); do
        swaymsg -s "$sway_socket" output "X11-$i" mode 960x1080 pos $(((i - 1) * 960)) 0 >/dev/null 2>&1
    done
    wait_for 30000 wide_windows 960 "$outputs" || fail "sway's outputs did not become 960 pixels wide"
    expect_panel_in_output swaybar
    outputs_are_the_monitors
    program_as_nobody
    program_env=(-u DISPLAY WAYLAND_DISPLAY="$sway_wayland")
}

desktop_sway_two_outputs()
{
    compositor_outputs=2
    start_sway_outputs 2
}

# sway with one output; the row adds a second while the program runs.
desktop_sway_output_added()
{
    start_sway_outputs 1
}

# An output added while the program runs is covered by a window of its own
# with its own episodes.
run_output_added()
{
    start_on_outputs
    log "cells on the first output $(($(now_ms) - prog_started_ms)) ms after the start"
    swaymsg -s "$sway_socket" create_output >/dev/null 2>&1 || fail "swaymsg create_output failed"
    swaymsg -s "$sway_socket" output X11-2 mode 960x1080 pos 960 0 >/dev/null 2>&1
    compositor_outputs=2
    wait_for 30000 wide_windows 960 2 || fail "sway's new output did not become 960 pixels wide"
    outputs_are_the_monitors pointer_stays
    local added
    added=$(now_ms)
    wait_for 30000 cells_on_every_monitor_or_ended || fail "no live cells on the added output after 30 s"
    program_running || fail "the program ended by itself$(ended_status) after an output was added"
    log "cells on the added output $(($(now_ms) - added)) ms after it came"
    sleep 1
    expect_every_monitor_covered "a second later"
    expect_key_ends_it
    expect_no_process_left "${leftover_marks[@]}"
    summary="desktop up in $desktop_up_ms ms, an output added is covered, a key ends it"
}

# True when $2 viewable windows of $1 pixels across are children of the root.
wide_windows()
{
    local wid count=0
    for wid in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        [[ $(xwininfo -id "$wid" | awk '/Width:/ {print $2}') == "$1" ]] && ((count++))
    done
    ((count >= $2))
}

desktop_weston_two_outputs()
{
    require_tools weston
    compositor_outputs=2
    start_part weston weston --backend=x11-backend.so --socket=wayland-e2e --width=960 --height=1080 \
        --output-count=2 --idle-time=0
    wait_for 15000 test -S "$XDG_RUNTIME_DIR/wayland-e2e" || fail "weston did not come up"
    expect_panel_in_output weston-desktop-shell
    outputs_are_the_monitors
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-e2e)
}

# Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE), which
# some containers refuse to execute; a copy carries none. It starts its
# Xwayland at once and runs the command given with its DISPLAY.
kwin_display=""

start_kwin()
{
    local width=$1 height=$2 outputs=$3
    require_tools kwin_wayland
    start_session_bus
    compositor_outputs=$outputs
    mkdir -p "$e2e_tmp/kwin"
    cp /usr/bin/kwin_wayland "$e2e_tmp/kwin/kwin_wayland"
    start_part kwin "$e2e_tmp/kwin/kwin_wayland" --x11-display "$DISPLAY" --socket wayland-e2e --xwayland \
        --width "$width" --height "$height" --output-count "$outputs" \
        "sh -c 'echo \$DISPLAY >$XDG_RUNTIME_DIR/display'"
    wait_for 30000 test -S "$XDG_RUNTIME_DIR/wayland-e2e" || fail "kwin_wayland did not come up"
    wait_for 30000 test -s "$XDG_RUNTIME_DIR/display" || fail "kwin_wayland gives its programs no DISPLAY"
    kwin_display=$(<"$XDG_RUNTIME_DIR/display")
    [[ $kwin_display == :* ]] || fail "kwin_wayland gives its programs DISPLAY=$kwin_display"
    # As the X11 rows of KWin: it goes on setting itself up for a while.
    sleep 2
    outputs_are_the_monitors
}

desktop_kwin_wayland()
{
    start_kwin 1920 1080 1
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-e2e)
}

desktop_kwin_wayland_xwayland()
{
    start_kwin 1920 1080 1
    program_env=(-u WAYLAND_DISPLAY DISPLAY="$kwin_display")
}

desktop_kwin_wayland_two_outputs()
{
    start_kwin 960 1080 2
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-e2e)
}

# mutter nested in an X window of the size given, with a session bus of its
# own; it names its Xwayland's display in its log and keeps the key to it
# in the runtime folder.
mutter_display=""
mutter_authority=""

mutter_xwayland_named()
{
    mutter_display=$(grep -o 'Using public X11 display :[0-9]*' "$e2e_tmp/mutter.log" | grep -o ':[0-9]*$')
    mutter_authority=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
    [[ -n $mutter_display && -n $mutter_authority ]]
}

desktop_mutter_wayland()
{
    require_tools mutter dbus-run-session
    start_part mutter env MUTTER_DEBUG_DUMMY_MODE_SPECS=1920x1080 dbus-run-session -- \
        mutter --wayland --nested --wayland-display=wayland-e2e
    wait_for 30000 test -S "$XDG_RUNTIME_DIR/wayland-e2e" || fail "mutter did not come up"
    wait_for 30000 mutter_xwayland_named || fail "mutter named no Xwayland display"
    sleep 1
    outputs_are_the_monitors
    program_env=(-u DISPLAY WAYLAND_DISPLAY=wayland-e2e)
}

desktop_mutter_wayland_xwayland()
{
    desktop_mutter_wayland
    program_env=(-u WAYLAND_DISPLAY DISPLAY="$mutter_display" XAUTHORITY="$mutter_authority")
}

# Starts the program as the row's user, with the row's environment, its
# output in prog.out and prog.err.
start_program_as_row_user()
{
    prog_started_ms=$(now_ms)
    : >"$e2e_tmp/prog.out"
    : >"$e2e_tmp/prog.err"
    "${program_user[@]}" env "${program_env[@]}" "$run_mark" "$E2E_PROGRAM" \
        >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
}

# Starts the program as a Wayland client (or X client) of the nested
# compositor and waits for live cells on every output.
start_on_outputs()
{
    start_program_as_row_user
    wait_for 45000 cells_on_every_monitor_or_ended || fail "no live cells on every output after 45 s"
    program_running || fail "the program ended by itself$(ended_status) after $(($(now_ms) - prog_started_ms)) ms, before its cells were on every output: $(head -c 300 "$e2e_tmp/prog.err")"
}

# Moves the pointer 120 pixels within its output, in three steps as a hand
# does, and expects the program to end within a second with 0. (Nested
# kwin passes on only the first step to an X window of its Xwayland at
# times: each step is more than 30 pixels.)
expect_motion_ends_it()
{
    local start i
    program_running || fail "the program ended before the motion"
    start=$(now_ms)
    for i in 1 2 3; do
        xdotool mousemove_relative -- 40 40
        sleep 0.05
    done
    wait_for 1000 eval '! program_running' || { diagnose; fail "the program still runs a second after moving the pointer"; }
    expect_exit_within 1000 0
    log "pointer motion ended it after $(($(now_ms) - start)) ms"
}

run_until_touched()
{
    local up
    start_on_outputs
    up=$(($(now_ms) - prog_started_ms))
    log "cells on every output $up ms after the start"
    sleep 1
    program_running || fail "the program ended by itself$(ended_status) within a second of its first cells"
    expect_every_monitor_covered "a second after the first cells"
    sleep 9
    program_running || fail "the program ended by itself$(ended_status) within ten seconds of its first cells"
    expect_every_monitor_covered "ten seconds later, with no input"
    cells_on_every_monitor_or_ended || fail "ten seconds later an output shows no live cells"
    expect_key_ends_it
    expect_no_process_left "${leftover_marks[@]}"
    pointer_into_output "$pointer_output"
    start_on_outputs
    sleep 1
    expect_motion_ends_it
    expect_no_process_left "${leftover_marks[@]}"
    summary="desktop up in $desktop_up_ms ms, cells on every output after $up ms, key and motion end it"
    ((compositor_outputs > 1)) || return 0
    # The processes of the other outputs end with the first: on its SIGTERM,
    # which it answers as input, and when it is killed.
    start_on_outputs
    kill -TERM "$prog_pid"
    expect_exit_within 3000 0
    expect_no_process_left "${leftover_marks[@]}"
    start_on_outputs
    kill -KILL "$prog_pid"
    expect_exit_within 1000 137
    expect_no_process_left "${leftover_marks[@]}"
    log "SIGTERM and SIGKILL to the first process end every output's"
    summary+=", a signal to the first ends all"
}

# ---- Programs that others start -------------------------------------------

status_file=""
prog_direct=1        # 1: the test started the program; 0: a launcher or a host did

# Starts the command given with, as its last argument, a script that runs
# the program and records its exit status: the way a compositor or a screen
# locker starts it. The launcher's pid goes to user_pid.
launched_by()
{
    local name=$1 out=$e2e_tmp/launched
    shift
    prog_direct=0
    # The launcher may run as another user: the program, its script and
    # their files are open to it.
    chmod 711 "$e2e_tmp"
    mkdir -m 777 "$out"
    install -m 755 "$E2E_PROGRAM" "$out/toruslife"
    E2E_PROGRAM=$out/toruslife
    status_file=$out/status
    printf '#!/bin/sh\nenv "%s" "%s" "$@" >"%s" 2>"%s"\necho $? >"%s"\n' "$run_mark" "$E2E_PROGRAM" \
        "$out/prog.out" "$out/prog.err" "$status_file" >"$out/run-program"
    chmod 755 "$out/run-program"
    ln -sf "$out/prog.out" "$e2e_tmp/prog.out"
    ln -sf "$out/prog.err" "$e2e_tmp/prog.err"
    "$@" "$out/run-program" >"$e2e_tmp/$name.log" 2>&1 &
    user_pid=$!
    started "$user_pid"
}

# True when a process below $1 runs the program at $2; its id goes to
# prog_pid.
program_below()
{
    local pid
    for pid in $(descendants "$1"); do
        if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$2" ]]; then
            prog_pid=$pid
            return 0
        fi
    done
    return 1
}

# ", with status N" for a program that ended, when its status is known.
ended_status()
{
    local rc
    if ((prog_direct)); then
        wait "$prog_pid"
        rc=$?
        forget_pid "$prog_pid"
        echo ", with status $rc"
    elif [[ -n $status_file && -s $status_file ]]; then
        echo ", with status $(<"$status_file")"
    fi
}

program_running()
{
    if ((prog_direct)); then
        alive "$prog_pid"
    else
        [[ -d /proc/$prog_pid ]] && ! grep -q '^State:.*Z' "/proc/$prog_pid/status" 2>/dev/null
    fi
}

# ---- Screen-saver hosts ------------------------------------------------------

# The MATE screen saver runs only programs that lie in its hack folders
# (/usr/libexec/xscreensaver among them) and lists the entries of
# applications/screensavers. The program is installed with the prefix /usr
# into a folder of the test's, and the host runs in a mount namespace of its
# own whose /usr has that tree laid over the system's: it sees the program
# installed as the Debian package installs it, and nothing else changes.
desktop_mate_screensaver()
{
    require_tools mate-screensaver mate-screensaver-command gsettings unshare cmake
    [[ -d $E2E_BUILD ]] || fail "this row needs the build folder (desktops.sh DESKTOP PROGRAM BUILD_DIR)"
    local root=$e2e_tmp/root
    DESTDIR=$root cmake --install "$E2E_BUILD" --prefix /usr >"$e2e_tmp/install.log" 2>&1 ||
        fail "cmake --install failed: $(tail -n 3 "$e2e_tmp/install.log")"
    start_session_bus
    export XDG_CURRENT_DESKTOP=MATE GSETTINGS_BACKEND=keyfile
    gsettings set org.mate.screensaver mode single
    gsettings set org.mate.screensaver themes "['screensavers-toruslife']"
    gsettings set org.mate.screensaver lock-enabled false
    gsettings set org.mate.screensaver idle-activation-enabled false
    local as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(--map-root-user)
    # shellcheck disable=SC2016  # $0 is the inner shell's
    start_part "$E2E_DESKTOP" unshare "${as_root[@]}" --mount sh -c \
        'mount -t overlay toruslife-e2e -o "lowerdir=$0/usr:/usr" /usr && exec mate-screensaver --no-daemon --debug' \
        "$root"
    user_pid=${e2e_pids[-1]}
    wait_for 30000 mate-screensaver-command --query >/dev/null 2>&1 || fail "mate-screensaver did not come up"
    prog_direct=0
    host_program=/usr/bin/toruslife
}

# The host blanks the screen and runs the program in its windows.
host_mate_screensaver()
{
    mate-screensaver-command --activate >/dev/null 2>&1 || fail "mate-screensaver-command --activate failed"
}

# xss-lock runs its locker when the X server's screen saver turns on (after
# three idle seconds here). It follows the login session through logind on
# the system bus: python3-dbusmock's logind stands in for it on a private
# bus, with the session that this test runs in.
desktop_xss_lock()
{
    require_tools xss-lock xset dbus-daemon gdbus
    /usr/bin/python3 -c 'import dbusmock' 2>/dev/null ||
        fail "python3-dbusmock is missing (Debian package python3-dbusmock)"
    desktop_openbox
    start_stand_in_logind
    local session
    session=$(logind_call org.freedesktop.DBus.Mock.AddSession e2e seat0 "$(id -u)" "$(id -un)" true) ||
        fail "AddSession: $session"
    logind_call org.freedesktop.DBus.Mock.AddMethod org.freedesktop.login1.Manager GetSessionByPID u o \
        'ret = dbus.ObjectPath("/org/freedesktop/login1/session/e2e")' >/dev/null || fail "AddMethod GetSessionByPID"
    xset s 3 0
    launched_by "$E2E_DESKTOP" xss-lock --
    wait_for 5000 alive "$user_pid" || fail "xss-lock did not start"
    sleep 0.5
    alive "$user_pid" || fail "xss-lock ended: $(head -c 300 "$e2e_tmp/$E2E_DESKTOP.log")"
}

logind_call()
{
    gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 --method "$@" 2>&1
}

logind_up() { logind_call org.freedesktop.login1.Manager.ListSessions >/dev/null; }

# ---- The checks -------------------------------------------------------------

shot=""

take_shot()
{
    shot=$e2e_tmp/shot.png
    import -window root "$shot" 2>/dev/null
}

# The colours of monitor $1 in the screenshot, as hexadecimal words.
monitor_colours()
{
    convert "$shot" -crop "$1" +repage -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

live_colour_count()
{
    local colour count=0
    for colour in $(monitor_colours "$1"); do
        [[ " ${live_colours[*]} " == *" $colour "* ]] && ((count++))
    done
    echo "$count"
}

# True when a screenshot shows live cells on every monitor, or the program
# has ended.
cells_on_every_monitor_or_ended()
{
    local monitor
    program_running || return 0
    take_shot || return 1
    for monitor in "${monitors[@]}"; do
        (($(live_colour_count "$monitor") > 0)) || return 1
    done
}

# Says how much of which monitor in the screenshot $shot is not the
# program's colours, and where; says nothing when every pixel is.
uncovered_part()
{
    local monitor colour foreign mask=()
    for colour in 000000 "${live_colours[@]}"; do
        mask+=(-opaque "#$colour")
    done
    for monitor in "${monitors[@]}"; do
        foreign=0
        for colour in $(monitor_colours "$monitor"); do
            [[ " 000000 ${live_colours[*]} " == *" $colour "* ]] || foreign=1
        done
        ((foreign)) || continue
        echo "monitor $monitor shows what is not the program's: $(convert "$shot" -crop "$monitor" +repage \
            -fill black "${mask[@]}" -fill white +opaque black -format '%[fx:mean*100]%% of the monitor, within %@' info:)"
        return
    done
}

# Fails unless every pixel of every monitor in a new screenshot has one of
# the program's colours; the message says how much of which monitor does
# not, and where.
expect_every_monitor_covered()
{
    local off
    take_shot || fail "no screenshot"
    off=$(uncovered_part)
    [[ -z $off ]] || fail "$1: $off"
    log "$1: every pixel of ${#monitors[@]} monitor(s) (${monitors[*]}) is the program's"
}

# The generation in the title of the program's window in sway's tree.
sway_generation()
{
    swaymsg -s "$sway_socket" -t get_tree 2>/dev/null | grep -o '"name": "CONWAYs Spiel des Lebens [^"]*Gen=[0-9]*' |
        tail -n 1 | sed 's/.*Gen=//'
}

# With the test hook's pauses cut to nothing, episodes pass in seconds:
# screenshots about every 100 ms for 8 s from near an episode's end, across
# episode changes (a generation in the title lower than the one before),
# each show nothing but the program's colours. The desktop never shows
# between two episodes.
expect_no_desktop_between_episodes()
{
    require_hook
    local hook=$e2e_tmp/bin/e2e_hook.so start i=0 gen last=0 changes=0 gens=() off bad=0 first_bad=""
    install -m 644 "$E2E_HOOK" "$hook"  # the program's user reads it
    "${program_user[@]}" env "${program_env[@]}" LD_PRELOAD="$hook" TORUSLIFE_E2E_SLEEP_CAP_US=0 "$run_mark" \
        "$E2E_PROGRAM" >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_for 30000 cells_on_every_monitor_or_ended || fail "short pauses: no live cells on every monitor after 30 s"
    program_running || fail "short pauses: the program ended by itself$(ended_status): $(head -c 300 "$e2e_tmp/prog.err")"
    # The pace of a generation without pauses is the compositor's here (a
    # picture a frame it draws): on a busy machine an episode can take
    # minutes. The screenshots start once its end is near (or at most a
    # minute on), so that they span the episode change.
    start=$(now_ms)
    while (($(now_ms) - start < 60000)); do
        gen=$(sway_generation)
        ((${gen:-0} >= 7000 || ${gen:-0} < last)) && break
        last=${gen:-0}
        sleep 0.2
    done
    last=0
    start=$(now_ms)
    while (($(now_ms) - start < 8000)); do
        import -window root "$e2e_tmp/watch-$i.png" 2>/dev/null || fail "no screenshot"
        gens+=("$(sway_generation)")
        ((i++))
        sleep 0.05
    done
    for ((i = 0; i < ${#gens[@]}; i++)); do
        gen=${gens[i]:-0}
        ((gen < last)) && ((changes++))
        last=$gen
        shot=$e2e_tmp/watch-$i.png
        off=$(uncovered_part)
        [[ -z $off ]] || { ((bad++)); first_bad=${first_bad:-"screenshot $((i + 1)) (generation ${gens[i]:-?}, $changes episode change(s) before it): $off"}; }
    done
    ((bad == 0)) || fail "short pauses: $bad of ${#gens[@]} screenshots show what is not the program's; the first, $first_bad"
    if ((changes > 0)); then
        log "short pauses: ${#gens[@]} screenshots across $changes episode change(s), every one the program's alone"
    else
        # Only a machine too busy for an episode in over a minute gets here.
        log "short pauses: ${#gens[@]} screenshots, every one the program's alone, but no episode change (generations ${gens[*]}): this machine ran too slowly for one"
    fi
    expect_key_ends_it
    expect_no_process_left "${leftover_marks[@]}"
    summary_more=", no desktop across $changes episode change(s)"
    [[ -z ${summary:-} ]] || summary+=$summary_more
}

# Processes whose environment holds all the entries given.
processes_with()
{
    local environ pid entry
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
        for entry in "$@"; do
            grep -qzx -- "$entry" "$environ" 2>/dev/null || continue 2
        done
        echo "$pid"
    done
}

none_with() { [[ -z $(processes_with "$@") ]]; }

# Fails when a process that holds the environment entries given (which the
# program's own children inherit) outlives the program; ends them.
expect_no_process_left()
{
    wait_for 1000 none_with "$@" && return 0
    local pid list=""
    for pid in $(processes_with "$@"); do
        list+=" $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))"
        kill -TERM "$pid" 2>/dev/null
    done
    fail "processes of the program's making outlived it:$list"
}

# Presses a key on the X server, as a user at the keyboard does (a nested
# compositor passes it on), and expects the program to end within a second:
# one press.
expect_key_ends_it()
{
    local start took
    program_running || fail "the program ended before the key"
    start=$(now_ms)
    xdotool key x
    wait_for 1000 eval '! program_running' || { diagnose; fail "the program still runs a second after a key"; }
    took=$(($(now_ms) - start))
    if ((prog_direct)); then
        expect_exit_within 1000 0
    elif [[ -n $status_file ]]; then
        wait_for 2000 test -s "$status_file" || fail "no exit status of the program"
        [[ $(<"$status_file") == 0 ]] || fail "exit status $(<"$status_file"), expected 0"
        expect_no_output
    fi
    log "a key ended it after $took ms"
}

# ---- The rows ---------------------------------------------------------------

# Brings up the display (WIDTHxHEIGHT $1, one monitor unless more follow as
# WIDTHxHEIGHT+X+Y) and the desktop $E2E_DESKTOP.
start_desktop()
{
    local size=$1
    shift
    require_tools import convert xdotool xwininfo xsetroot
    private_home
    start_display "$size"
    monitors=("${size}+0+0")
    if (($# > 0)); then
        set_monitors "$@"
    fi
    # The X server's root is black, as the program's own background is: a
    # grey one, which a desktop's own wallpaper may replace, shows whatever
    # part of a monitor the program leaves uncovered.
    xsetroot -solid '#7F7F7F' || fail "xsetroot failed"
    desktop_started_ms=$(now_ms)
    program_env=()
    program_user=()
    "desktop_${E2E_DESKTOP%%_two_monitors}"
    desktop_up_ms=$(($(now_ms) - desktop_started_ms))
    log "$E2E_DESKTOP up after $desktop_up_ms ms"
}

# Splits the screen into the monitors given, WIDTHxHEIGHT+X+Y each, as a
# graphics card with several outputs does.
set_monitors()
{
    require_tools xrandr
    local monitor i=0 output=screen w h x y
    monitors=("$@")
    for monitor in "$@"; do
        IFS='x+' read -r w h x y <<<"$monitor"
        xrandr --setmonitor "e2e-$i" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" >/dev/null ||
            fail "xrandr --setmonitor $monitor"
        output=none
        ((i++))
    done
    log "monitors: $(xrandr --listmonitors | tail -n +2 | tr -s ' ' | tr '\n' ';')"
}

# The program on the desktop, standalone: it covers every monitor, lives
# until input, a key ends it with 0, and it leaves no process behind.
run_standalone()
{
    if ((prog_direct)); then
        start_program_as_row_user
    else
        prog_started_ms=$(now_ms)
        declare -F "host_${E2E_DESKTOP%%_two_monitors}" >/dev/null && "host_${E2E_DESKTOP%%_two_monitors}"
        wait_for 30000 program_below "$user_pid" "${host_program:-$(readlink -f "$E2E_PROGRAM")}" || {
            grep -iE 'job|command|theme' "$e2e_tmp/$E2E_DESKTOP.log" | tail -n 5 >&2
            fail "$E2E_DESKTOP did not start the program"
        }
        log "$E2E_DESKTOP runs the program as $prog_pid"
        # A host that passes on only the variables it knows hands the
        # program a window of its own: that marks what the program starts.
        grep -qzx -- "$run_mark" "/proc/$prog_pid/environ" ||
            leftover_marks=("$(grep -zm 1 '^XSCREENSAVER_WINDOW=' "/proc/$prog_pid/environ" | tr -d '\0')" "DISPLAY=$DISPLAY")
    fi
    wait_for 30000 cells_on_every_monitor_or_ended || fail "no live cells on every monitor after 30 s"
    program_running || fail "the program ended by itself$(ended_status) after $(($(now_ms) - prog_started_ms)) ms, before its cells were on every monitor: $(head -c 300 "$e2e_tmp/prog.err")"
    local up=$(($(now_ms) - prog_started_ms))
    log "cells on every monitor $up ms after the start"
    sleep 1
    program_running || fail "the program ended by itself$(ended_status) within a second of its first cells"
    expect_every_monitor_covered "a second after the first cells"
    sleep 3
    program_running || fail "the program ended by itself$(ended_status) within four seconds of its first cells"
    expect_every_monitor_covered "four seconds later, with no input"
    if ((full_checks)); then
        sleep 6
        program_running || fail "the program ended by itself$(ended_status) within ten seconds of its first cells"
        expect_every_monitor_covered "ten seconds later, with no input"
    fi
    expect_key_ends_it
    expect_no_process_left "${leftover_marks[@]}"
    summary="desktop up in $desktop_up_ms ms, cells on every monitor after $up ms"
}

# The program started again, for pointer motion: it covers every monitor
# (after what the desktop does a second into the run) and motion of 40
# pixels ends it with 0.
run_again_for_motion()
{
    [[ -n $before_each_start ]] && "$before_each_start"
    prog_started_ms=$(now_ms)
    "${program_user[@]}" env "${program_env[@]}" "$run_mark" "$E2E_PROGRAM" \
        >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_for 15000 cells_on_every_monitor_or_ended || fail "second start: no live cells on every monitor after 15 s"
    program_running || fail "second start: the program ended by itself$(ended_status)"
    sleep 1
    [[ -n $during_second_run ]] && "$during_second_run"
    program_running || fail "second start: the program ended by itself$(ended_status)"
    expect_every_monitor_covered "second start"
    local start took
    start=$(now_ms)
    xdotool mousemove_relative 40 40
    wait_for 1000 eval '! program_running' || { diagnose; fail "the program still runs a second after pointer motion"; }
    took=$(($(now_ms) - start))
    expect_exit_within 1000 0
    expect_no_process_left "${leftover_marks[@]}"
    log "pointer motion ended it after $took ms"
}

# As a guest in the root window of the screen (-root): live cells on it,
# and SIGTERM ends it as a host ends its guests.
run_as_guest_on_root()
{
    prog_started_ms=$(now_ms)
    env "$run_mark" "$E2E_PROGRAM" -root >"$e2e_tmp/prog.out" 2>"$e2e_tmp/prog.err" &
    prog_pid=$!
    started "$prog_pid"
    wait_for 15000 cells_on_every_monitor_or_ended || fail "as a guest: no live cells after 15 s"
    program_running || fail "as a guest: the program ended by itself$(ended_status): $(head -c 300 "$e2e_tmp/prog.err")"
    kill -TERM "$prog_pid"
    expect_exit_within 2000 143
    log "as a guest in the root window: live cells, SIGTERM ended it"
}

row()
{
    local size=1920x1080 layout=()
    case $E2E_DESKTOP in
    *_two_monitors)
        size=3200x1080
        layout=(1920x1080+0+0 1280x1024+1920+0)
        ;;
    esac
    [[ $E2E_DESKTOP == second_screen ]] && e2e_more_screens=(-screen 1 1280x1024x24)
    start_desktop "$size" "${layout[@]}"
    [[ -n $before_each_start ]] && "$before_each_start"
    if [[ $E2E_DESKTOP == sway_output_added ]]; then
        run_output_added
        return
    fi
    if ((${#compositor_wids[@]} > 0)); then
        run_until_touched  # a nested compositor of the section above
        return
    fi
    if [[ $E2E_DESKTOP == sway_xwayland_episodes ]]; then
        expect_no_desktop_between_episodes
        summary="desktop up in $desktop_up_ms ms$summary_more"
        return
    fi
    run_standalone
    if ((full_checks)); then
        run_again_for_motion
    fi
    [[ $E2E_DESKTOP == second_screen ]] && run_as_guest_on_root
    [[ $E2E_DESKTOP == sway_wayland ]] && expect_no_desktop_between_episodes
    if [[ $E2E_DESKTOP == xss_lock ]]; then
        alive "$user_pid" || fail "xss-lock ended with the program"
    fi
}

# shellcheck source=idle_rows.sh
source "$(dirname "$0")/idle_rows.sh"
if [[ $E2E_DESKTOP == idle_* ]]; then
    idle_row
else
    row
fi
log "PASS: $E2E_DESKTOP: $summary"
