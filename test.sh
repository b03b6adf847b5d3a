#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the unit and
# end-to-end tests (the latter in a real window under Xvfb with openbox).
source "$(dirname "$0")/tools/setup.sh"
e2e_packages=(xvfb xauth openbox xdotool imagemagick wmctrl x11-apps x11-utils)
install_missing_packages "${build_packages[@]}" "${e2e_packages[@]}"
configure_and_build
ctest --test-dir "$toruslife_root/build" --output-on-failure
