#!/bin/bash
# Takes the README picture docs/screenshot.png from the real program: runs it
# for about ten seconds on a private 1920x1080 X server, keeps the screenshot
# with the most live cells in the most colours and stores every second pixel
# of it (exact colours, a small file).
# Usage: take_screenshot.sh [PROGRAM]   (default: build/toruslife)
# Run by hand; it is not one of the tests.

here=$(cd "$(dirname "$0")" && pwd)
E2E_PROGRAM=${1:-$here/../../build/toruslife}
source "$here/harness.sh"
require_tools import convert

start_display 1920x1080

# Fine cells look like dust at half size. Larger cells bring longer pauses
# between generations, so a run with at most 40 generations a second has
# cells of about 3 pixels or more; the program is restarted until one has.
for ((run = 1; ; run++)); do
    start_program
    first=$(generation_number)
    sleep 1
    rate=$(($(generation_number) - first))
    log "run $run: $rate generations a second"
    ((rate <= 40 || run == 10)) && break
    end_with_key
done

# The start pattern needs a few seconds to spread over the screen.
sleep 1
best=""
best_live=0
for ((shot = 1; shot <= 10; shot++)); do
    sleep 1
    import -window root "$e2e_tmp/shot$shot.png" || fail "no screenshot"
    # Share of pixels that are not black, in millionths, times the number of
    # colours: the colours of the cycle mix where the pattern lives, while a
    # block of cells born together has one colour.
    live=$(convert "$e2e_tmp/shot$shot.png" -fill white +opaque black -colorspace gray \
        -format '%[fx:int(mean*1000000)]' info:)
    colours=$(convert "$e2e_tmp/shot$shot.png" -unique-colors -format %w info:)
    log "shot $shot at Gen=$(generation_number): $live ppm live, $colours colours"
    live=$((live * colours))
    if ((live > best_live)); then
        best=$shot
        best_live=$live
    fi
done
end_with_key
[[ -n $best ]] || fail "no live cells in any screenshot"

convert "$e2e_tmp/shot$best.png" -sample 50% -strip "$here/../../docs/screenshot.png" ||
    fail "cannot write docs/screenshot.png"
log "docs/screenshot.png from shot $best ($(stat -c %s "$here/../../docs/screenshot.png") bytes)"
