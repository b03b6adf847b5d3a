# shellcheck shell=bash
# Sourced by run.sh, test.sh and tools/sanitize.sh: installs what a fresh
# Debian 12 lacks (install_missing_packages with the packages' names) and
# configures and builds into build/ (configure_and_build).
set -euo pipefail

toruslife_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One line on standard error for each step the scripts take.
say() { echo "toruslife: $*" >&2; }

install_missing_packages() {
    local missing=()
    if command -v dpkg-query >/dev/null 2>&1; then
        local package
        for package in "$@"; do
            if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
                missing+=("$package")
            fi
        done
    else
        missing=("$@")
    fi
    if [ ${#missing[@]} -eq 0 ]; then
        say "the packages it needs are installed"
        return 0
    fi

    if ! command -v apt-get >/dev/null 2>&1; then
        echo "toruslife: this system has no apt-get. Install these packages (Debian names) with" >&2
        echo "your package manager, then build with cmake as the README shows:" >&2
        echo "  ${missing[*]}" >&2
        exit 1
    fi
    apt_sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "toruslife: these packages are missing and installing them needs root (no sudo here):" >&2
            echo "  ${missing[*]}" >&2
            exit 1
        fi
        apt_sudo=(sudo)
    fi
    say "installing ${#missing[@]} packages: ${missing[*]}"
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/toruslife-apt.XXXXXX")
    # apt-get update has no lock timeout of its own (the option below is
    # the dpkg lock's): while another apt holds the lists, it tries again.
    local waited=0
    until run_apt_get "$log" update; do
        if ! grep -q 'Could not get lock' "$log" || ((waited >= apt_lock_timeout)); then
            show_apt_failure "$log" update
            exit 1
        fi
        ((waited == 0)) && say "another apt holds the package lists: waiting up to $apt_lock_timeout s"
        sleep 5
        waited=$((waited + 5))
    done
    run_apt_get "$log" install -y "${missing[@]}" || { show_apt_failure "$log" install; exit 1; }
    rm -f "$log"
}

# Seconds that apt waits for a lock another apt or dpkg holds.
apt_lock_timeout=600
apt_sudo=()  # sudo, when the packages are installed by a user other than root

# Runs apt-get with the arguments after $1, without questions, its output
# (progress, dpkg's lines, debconf's notes) into the file $1.
run_apt_get() {
    local log=$1
    shift
    "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes \
        apt-get -q -o DPkg::Lock::Timeout="$apt_lock_timeout" -o Dpkg::Use-Pty=0 "$@" >"$log" 2>&1
}

# Tells what went wrong in apt-get $2: its errors, or the end of its output.
show_apt_failure() {
    say "apt-get $2 failed:"
    if grep -q '^E: ' "$1"; then
        grep '^E: ' "$1" >&2
    else
        tail -n 20 "$1" >&2
    fi
    rm -f "$1"
}

# Building needs these; test.sh adds what the end-to-end tests drive.
# The third line is --idle's: the X server's idle timer, sd-bus, and
# libwayland-client with wayland-scanner and the idle protocols' XML files.
build_packages=(g++ make cmake pkg-config libsdl2-dev libx11-dev libxext-dev libxi-dev libxrandr-dev libx11-xcb-dev
    libxcb-shm0-dev libgtest-dev libbenchmark-dev
    libxss-dev libsystemd-dev libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols)

# Configures build/ quietly and builds there; the arguments go to
# cmake --build (a --target, say).
configure_and_build() {
    say "configuring $toruslife_root/build"
    cmake -S "$toruslife_root" -B "$toruslife_root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    if [ "${1:-}" = --target ]; then
        say "building $2 with $(nproc) jobs"
    else
        say "building everything with $(nproc) jobs"
    fi
    cmake --build "$toruslife_root/build" -j "$(nproc)" "$@"
}
