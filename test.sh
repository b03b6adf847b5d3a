#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the unit and
# end-to-end tests (the latter in a real window under Xvfb with openbox).
source "$(dirname "$0")/tools/setup.sh"
e2e_packages=(xvfb xauth openbox xdotool imagemagick wmctrl x11-apps x11-utils weston dbus-x11 awesome)
# What the package test drives: the install tree, the desktop entries, cpack and lintian.
package_packages=(lintian desktop-file-utils dpkg-dev file groff-base gzip python3)
# The screen-saver cases run a real host and an idle runner and look their programs up.
guest_packages=(xscreensaver xsecurelock xautolock procps util-linux)
install_missing_packages "${build_packages[@]}" "${e2e_packages[@]}" "${package_packages[@]}" "${guest_packages[@]}"
# The build's progress stays quiet; its warnings and errors still show.
configure_and_build >/dev/null
say "running the tests (ctest)"
ctest --test-dir "$toruslife_root/build" --output-on-failure
