# shellcheck shell=bash
# X display numbers for private servers, from a range that desktops, remote
# sessions and other test suites leave alone (:3100 to :3999 unless
# TORUSLIFE_E2E_DISPLAYS=FIRST-LAST names another), tried from a random
# place in it so that runs at the same time rarely want the same number.
# Sourced by harness.sh and tools/sanitize.sh.

e2e_display_range=${TORUSLIFE_E2E_DISPLAYS:-3100-3999}
if [[ ! $e2e_display_range =~ ^([0-9]{1,5})-([0-9]{1,5})$ ]] ||
    ((10#${BASH_REMATCH[1]} > 10#${BASH_REMATCH[2]} || 10#${BASH_REMATCH[2]} > 65535)); then
    echo "toruslife: TORUSLIFE_E2E_DISPLAYS is \"${e2e_display_range:0:40}\"; expected FIRST-LAST, such as 3100-3999" >&2
    exit 2
fi
e2e_display_first=$((10#${BASH_REMATCH[1]}))
e2e_display_count=$((10#${BASH_REMATCH[2]} - e2e_display_first + 1))

# True when display :$1 shows no sign of a server: no lock file and no socket.
display_number_free()
{
    [[ ! -e /tmp/.X$1-lock && ! -e /tmp/.X11-unix/X$1 ]]
}

# Prints the display numbers of the range from a random one on, wrapping
# around, that look free now. A server can still take one before we do:
# the caller starts its own and checks that it got it.
free_display_numbers()
{
    local start=$((e2e_display_first + RANDOM % e2e_display_count)) i n
    for ((i = 0; i < e2e_display_count; i++)); do
        n=$((e2e_display_first + (start - e2e_display_first + i) % e2e_display_count))
        display_number_free "$n" && echo "$n"
    done
}

# A display number that no server answers: free by its files, and (where
# xdpyinfo is at hand) nothing there answers either, such as a server of
# another file-system namespace on the same abstract socket. It is held for
# this shell until release_held_display_numbers: a lock file in the X
# server's own format names the shell, so that neither a server started
# meanwhile (a test beside this one) nor start_display takes it.
unanswered_display_number()
{
    local n
    for n in $(free_display_numbers | head -n 20); do
        hold_display_number "$n" || continue
        if ! command -v xdpyinfo >/dev/null || ! xdpyinfo -display ":$n" >/dev/null 2>&1; then
            echo "$n"
            return 0
        fi
        rm -f "/tmp/.X$n-lock"
    done
    return 1
}

# Makes the lock file of display :$1 name this shell; false when it exists.
hold_display_number()
{
    (set -C && printf '%10d\n' "$$" >"/tmp/.X$1-lock") 2>/dev/null
}

# Removes the lock files that hold_display_number made for this shell.
release_held_display_numbers()
{
    local lock pid
    for lock in /tmp/.X*-lock; do
        { read -r pid <"$lock"; } 2>/dev/null || continue
        if [[ $pid == "$$" ]]; then
            rm -f "$lock"
        fi
    done
}
