#!/usr/bin/env bash
# Installs what is missing, builds, and starts the screen saver.
source "$(dirname "$0")/tools/setup.sh"
install_missing_packages "${build_packages[@]}"
configure_and_build --target toruslife >/dev/null
say "starting $toruslife_root/build/toruslife (any key, or moving the mouse, ends it)"
exec "$toruslife_root/build/toruslife"
