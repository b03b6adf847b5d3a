#!/bin/bash
# Builds the Debian package as a Debian package build would: Debian's own
# compiler and linker flags (dpkg-buildflags: -O2, -g and the hardening
# flags), no build type of CMake's on top (CMAKE_BUILD_TYPE=None, as
# dh_auto_configure sets it), then `cpack -G DEB`. The files that run every
# generation build themselves at -O3 whatever the level (core/hot_code.h),
# so the package is as fast as a Release build.
# Usage: tools/build_package.sh [BUILD_DIR]   (default build-package)
# The package is left in BUILD_DIR; needs dpkg-dev for dpkg-buildflags.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
command -v dpkg-buildflags >/dev/null || { echo "build_package.sh: dpkg-buildflags is missing (Debian package dpkg-dev)" >&2; exit 1; }

CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j "$(nproc)" --target toruslife toruslife_data
(cd "$build" && cpack -G DEB)
