# Sourced by run.sh and test.sh: installs what a fresh Debian 12 lacks and
# configures and builds into build/. The caller sets toruslife_packages.
set -euo pipefail

toruslife_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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
    [ ${#missing[@]} -eq 0 ] && return 0

    if ! command -v apt-get >/dev/null 2>&1; then
        echo "toruslife: this system has no apt-get. Install these packages (Debian names) with" >&2
        echo "your package manager, then build with cmake as the README shows:" >&2
        echo "  ${missing[*]}" >&2
        exit 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "toruslife: these packages are missing and installing them needs root (no sudo here):" >&2
            echo "  ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "toruslife: installing ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# Building needs these; test.sh adds what the end-to-end tests drive.
build_packages=(g++ make cmake pkg-config libsdl2-dev libx11-dev libgtest-dev libbenchmark-dev)

configure_and_build() {
    cmake -S "$toruslife_root" -B "$toruslife_root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$toruslife_root/build" -j "$(nproc)" "$@"
}
