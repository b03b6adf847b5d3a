#!/bin/bash
# Checks what toruslife installs and the Debian package made of it: the
# install tree of `cmake --install`, both desktop entries, the xscreensaver
# settings file, then `cpack -G DEB` and lintian on the result.
# Usage: check_package.sh BUILD_DIR VERSION
# Runs in a private temporary folder; the build folder is only read (cpack
# writes its scratch files into the temporary folder too).

set -u
build=${1:?usage: check_package.sh BUILD_DIR VERSION}
version=${2:?usage: check_package.sh BUILD_DIR VERSION}
work=$(mktemp -d "${TMPDIR:-/tmp}/toruslife-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

log() { printf '%s\n' "$*" >&2; }
fail() { log "FAIL: $*"; failed=1; }
die() { log "FAIL: $*"; exit 1; }

for tool in cmake cpack desktop-file-validate appstreamcli lintian dpkg-deb dpkg-shlibdeps file groff gzip python3; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done

# The package is made of what the build folder holds: it must be an optimised
# build, one of CMake's optimised build types or, as a distribution builds it
# (tools/build_package.sh), no build type with an optimisation level in the flags.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
build_flags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")
case $build_type in
Release | MinSizeRel | RelWithDebInfo) ;;
None | "")
    [[ " $build_flags " =~ \ -O[123s]\  ]] ||
        die "the build folder $build has no build type and no optimisation level in its flags ('$build_flags')"
    ;;
*) die "the build folder $build is a '$build_type' build; package a Release build" ;;
esac

# 1. cmake --install into a staging folder, with the prefix the package uses.
stage=$work/stage
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$work/install.log")"
expected=(
    usr/bin/toruslife
    usr/share/man/man6/toruslife.6.gz
    usr/share/applications/toruslife.desktop
    usr/share/icons/hicolor/scalable/apps/toruslife.svg
    usr/share/applications/screensavers/toruslife.desktop
    usr/share/xscreensaver/config/toruslife.xml
    usr/share/doc/toruslife/copyright
    usr/share/doc/toruslife/changelog.gz
    usr/libexec/xscreensaver/toruslife
    usr/share/toruslife/toruslife-idle.desktop
    usr/lib/systemd/user/toruslife-idle.service
    usr/share/metainfo/org.example.toruslife.metainfo.xml
)
for f in "${expected[@]}"; do
    [[ -f $stage/$f || -L $stage/$f ]] || fail "not installed: /$f"
done
actual=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ $actual == "$wanted" ]] || fail "installed files differ from the list: $(diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')"
[[ -x $stage/usr/bin/toruslife ]] || fail "the program is not executable"
# The MATE screen saver's hack folder names the program by a relative link.
hack=$stage/usr/libexec/xscreensaver/toruslife
[[ -L $hack && $(readlink "$hack") == ../../bin/toruslife && -x $hack ]] ||
    fail "/usr/libexec/xscreensaver/toruslife is no relative link to the program: $(ls -l "$hack" 2>&1)"
[[ $("$stage/usr/bin/toruslife" --version) == "toruslife $version" ]] ||
    fail "installed toruslife --version says '$("$stage/usr/bin/toruslife" --version)'"

# The manual page: gzip -9n (no name, no time stamp), groff finds nothing to
# complain of, and it names every option and variable.
man=$stage/usr/share/man/man6/toruslife.6.gz
gzip -t "$man" || fail "the manual page is not a valid gzip file"
[[ $(od -An -tu4 -j4 -N4 "$man" | tr -d ' ') == 0 ]] || fail "the manual page's gzip header carries a time stamp"
page=$(zcat "$man")
grep -q '^\.TH TORUSLIFE 6 .*toruslife '"${version//./\\.}" <<<"$page" || fail "the manual page's .TH line lacks section 6 or the version"
warnings=$(groff -man -Tutf8 -ww -z <<<"$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"
text=$(groff -man -Tutf8 -P-cbou <<<"$page" 2>/dev/null)
for word in --root --window-id --idle --help --version DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW SDL_VIDEODRIVER \
    SIGTERM SIGINT SIGHUP 'EXIT STATUS' EXAMPLES; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page does not mention $word"
done

# The desktop entries are valid; the screen saver's runs the guest mode, the
# autostart entry the idle daemon.
for entry in applications/toruslife.desktop applications/screensavers/toruslife.desktop toruslife/toruslife-idle.desktop; do
    out=$(desktop-file-validate "$stage/usr/share/$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
    grep -E 'error|warning' <<<"$out" && fail "desktop-file-validate $entry: $out"
done
grep -qx 'Exec=toruslife --root' "$stage/usr/share/applications/screensavers/toruslife.desktop" ||
    fail "the screen saver entry does not run toruslife --root"
grep -qx 'Categories=Screensaver;' "$stage/usr/share/applications/screensavers/toruslife.desktop" ||
    fail "the screen saver entry is not in the Screensaver category"
grep -qx 'Exec=toruslife --idle' "$stage/usr/share/toruslife/toruslife-idle.desktop" ||
    fail "the autostart entry does not run toruslife --idle"

# The user unit runs the installed program's idle mode within the graphical
# session, and systemd finds nothing wrong with it where it can tell.
unit=$stage/usr/lib/systemd/user/toruslife-idle.service
grep -qx 'ExecStart=toruslife --idle' "$unit" || fail "the user unit does not run toruslife --idle"
grep -qx 'PartOf=graphical-session.target' "$unit" || fail "the user unit is not PartOf=graphical-session.target"
grep -qx 'WantedBy=graphical-session.target' "$unit" || fail "the user unit is not WantedBy=graphical-session.target"
if command -v systemd-analyze >/dev/null; then
    out=$(systemd-analyze verify --man=no "$unit" 2>&1 | grep -v 'toruslife: command not found\|is not executable\|Command /usr/bin/toruslife')
    [[ -z $out ]] || fail "systemd-analyze verify: $out"
fi

# The AppStream metainfo is valid and names the desktop entry.
metainfo=$stage/usr/share/metainfo/org.example.toruslife.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q '<launchable type="desktop-id">toruslife.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not name toruslife.desktop"

# The xscreensaver settings file parses and runs toruslife with --root.
python3 - "$stage/usr/share/xscreensaver/config/toruslife.xml" <<'EOF' || fail "the xscreensaver settings file is wrong"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "toruslife", (root.tag, root.attrib)
assert [c.get("arg") for c in root.iter("command")] == ["--root"], "command must be --root"
assert (root.findtext("_description") or "").strip(), "no description"
EOF

python3 -c 'import sys, xml.etree.ElementTree as ET; assert ET.parse(sys.argv[1]).getroot().tag.endswith("svg")' \
    "$stage/usr/share/icons/hicolor/scalable/apps/toruslife.svg" || fail "the icon is not an SVG file"

# The copyright file is in the machine-readable format, with the licence text.
copyright=$stage/usr/share/doc/toruslife/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"

# The changelog's newest entry is this version.
zcat "$stage/usr/share/doc/toruslife/changelog.gz" | head -n 1 | grep -q "^toruslife ($version) " ||
    fail "the changelog's first entry is not version $version"

# 2. The Debian package, made in the temporary folder from the build's configuration.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    die "cpack failed: $(tail -n 20 "$work/cpack.log")"
mapfile -t debs < <(find "$work/cpack" -maxdepth 1 -name '*.deb')
[[ ${#debs[@]} -eq 1 ]] || die "cpack made ${#debs[@]} packages: $(ls "$work/cpack")"
deb=${debs[0]}
log "package ${deb##*/}: $(stat -c %s "$deb") bytes"

info=$(dpkg-deb -f "$deb")
field() { sed -n "s/^$1: //p" <<<"$info"; }
[[ $(field Package) == toruslife ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == x11 ]] || fail "Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Depends) == *libsdl2-2.0-0* && $(field Depends) == *libc6* ]] ||
    fail "Depends does not come from the shared libraries: $(field Depends)"
[[ $(field Description) == "Conway's Game of Life on a torus, as a screen saver" ]] ||
    fail "Description's summary: $(field Description)"
[[ $(dpkg-deb -f "$deb" Description | wc -l) -ge 5 ]] || fail "no long description"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort)
[[ $contents == "$wanted" ]] ||
    fail "package files differ from the install list: $(diff <(echo "$wanted") <(echo "$contents") | grep '^[<>]' | tr '\n' ' ')"
dpkg-deb -x "$deb" "$work/unpacked"
description=$(file -b "$work/unpacked/usr/bin/toruslife")
[[ $description == *ELF* && $description == *", stripped"* ]] || fail "the packaged program is not a stripped ELF: $description"
[[ $(zcat "$work/unpacked/usr/share/man/man6/toruslife.6.gz") == "$page" ]] || fail "the packaged manual page differs"

# lintian: no errors. Its warnings are listed for the log.
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
log "lintian: $(grep -c '^E: ' "$work/lintian.log") errors, $(grep -c '^W: ' "$work/lintian.log") warnings"
grep -E '^[EW]: ' "$work/lintian.log" >&2
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

((failed == 0)) || exit 1
log "PASS: install tree, desktop entries, settings file and package"
