#!/usr/bin/env bash
# The sanitizer job: builds build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer (the CMake option TORUSLIFE_SANITIZE), runs the
# unit tests under them, then the real program under Xvfb and openbox for
# whole episodes at every cell size (tests/sanitizer/episodes.sh), the exit
# when the display cannot be reached, and toruslife --idle with its savers
# (tests/sanitizer/idle.sh). Fails when a sanitizer reports
# anything. Leaks that are not the program's are listed, each with its
# reason, in tests/sanitizer/lsan.supp.
source "$(dirname "$0")/setup.sh"
install_missing_packages "${build_packages[@]}" xvfb xauth openbox xdotool wmctrl x11-apps x11-utils dbus-daemon \
    libglib2.0-bin procps

build=$toruslife_root/build-asan
logs=$(mktemp -d "${TMPDIR:-/tmp}/toruslife-sanitize.XXXXXX")
# shellcheck source=SCRIPTDIR/../tests/e2e/displays.sh
source "$toruslife_root/tests/e2e/displays.sh"
trap 'rm -rf "$logs"; release_held_display_numbers' EXIT

# The build's progress stays quiet, as test.sh's does; warnings and errors show.
say "building $build with the sanitizers"
cmake -S "$toruslife_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORUSLIFE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target toruslife toruslife_tests toruslife_e2e_hook toruslife_wait_for_cell_size \
    >/dev/null

# Any report is fatal and leaves its own exit status, distinct from the
# program's 0 and 1.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
export LSAN_OPTIONS=suppressions=$toruslife_root/tests/sanitizer/lsan.supp:print_suppressions=0

# True when the log holds a sanitizer report.
has_report()
{
    grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$1"
}

echo "sanitize: unit tests"
status=0
"$build/toruslife_tests" >"$logs/unit.log" 2>&1 || status=$?
if [[ $status -ne 0 ]] || has_report "$logs/unit.log"; then
    grep -E -A40 'ERROR: |runtime error:|FAILED' "$logs/unit.log" | head -n 120 >&2
    echo "sanitize: the unit tests failed under the sanitizers (status $status)" >&2
    exit 1
fi
tail -n 1 "$logs/unit.log"

echo "sanitize: the program cannot reach its display"
n=$(unanswered_display_number) || { echo "sanitize: every display number tried has a server" >&2; exit 1; }
status=0
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=":$n" timeout 30 "$build/toruslife" >"$logs/nodisplay.log" 2>&1 ||
    status=$?
if [[ $status -ne 1 ]] || has_report "$logs/nodisplay.log" || [[ $(wc -l <"$logs/nodisplay.log") -ne 1 ]]; then
    head -n 80 "$logs/nodisplay.log" >&2
    echo "sanitize: DISPLAY=:$n gave status $status and the output above; expected one line and 1" >&2
    exit 1
fi
cat "$logs/nodisplay.log"

echo "sanitize: episodes of the real program"
bash "$toruslife_root/tests/sanitizer/episodes.sh" "$build/toruslife" "$build/tests/e2e/libtoruslife_e2e_hook.so" \
    "$build/toruslife_wait_for_cell_size"
echo "sanitize: the idle daemon and its savers"
bash "$toruslife_root/tests/sanitizer/idle.sh" "$build/toruslife"
echo "sanitize: no sanitizer reports"
