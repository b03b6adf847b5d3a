#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the unit and
# end-to-end tests (the latter in a real window under Xvfb with openbox).
source "$(dirname "$0")/tools/setup.sh"
e2e_packages=(xvfb xauth openbox xdotool imagemagick wmctrl x11-apps x11-utils xrestop weston dbus-x11 awesome)
# What the package test drives: the install tree, the desktop entries, cpack and lintian.
package_packages=(lintian desktop-file-utils appstream dpkg-dev file groff-base gzip python3)
# The screen-saver cases run a real host and an idle runner and look their programs up.
guest_packages=(xscreensaver xsecurelock xautolock procps util-linux)
# The desktops the program is tried on: window managers and panels, nested
# Wayland compositors, the screen-saver hosts and what they need (a session
# bus, a stand-in for logind, D-Bus's autolaunch helper as users have it).
desktop_packages=(tint2 icewm fluxbox xfwm4 xfce4-panel i3-wm i3status awesome bspwm sxhkd
    sway swaybg foot cage xwayland kwin-x11 kwin-wayland mutter mate-screensaver xss-lock
    dbus-daemon dbus-x11 libglib2.0-bin python3-dbusmock x11-xserver-utils gnome-shell xserver-xephyr
    python3-dbus)
install_missing_packages "${build_packages[@]}" "${e2e_packages[@]}" "${package_packages[@]}" "${guest_packages[@]}" \
    "${desktop_packages[@]}"
# The build's progress stays quiet; its warnings and errors still show.
configure_and_build >/dev/null
# Every end-to-end case and every desktop has an X server of its own and
# shares nothing with the others, so all the tests run side by side, one a
# core up to 16 (a desktop and its X server each hold memory of their own);
# TORUSLIFE_TEST_JOBS sets another number.
jobs=$(nproc)
((jobs > 16)) && jobs=16
jobs=${TORUSLIFE_TEST_JOBS:-$jobs}
[[ $jobs =~ ^[1-9][0-9]{0,3}$ ]] || { say "TORUSLIFE_TEST_JOBS is \"${jobs:0:20}\"; expected a number of jobs"; exit 2; }
say "running the tests (ctest -j $jobs)"
# A desktop or case that fails is run once more at once: some real window
# managers and compositors, started side by side with dozens of others,
# now and then take longer than any wait to come up. A fault of the
# program fails both times.
ctest --test-dir "$toruslife_root/build" --output-on-failure -j "$jobs" --repeat until-pass:2
