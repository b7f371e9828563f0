#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks it the way a Debian machine would
# see it. Every check prints one line; the script fails if any check failed.
#
# Usage: check_package.sh <build tree> <qdx-mark-bundle-type>
# With QDX_PACKAGE_INSTALL=1 (needs root) it also installs the package with dpkg, checks what the
# installed system sees, starts the installed program under Xvfb and removes the package again.
set -uo pipefail

build=$(cd "$1" && pwd)
mark_tool=$2
app_id=org.qadrix.desktop
version=0.1.5
arch=$(dpkg --print-architecture)
deb="$build/qdx-desktop_${version}_${arch}.deb"

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# check <description> <command...>: passes when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    echo "$failures failed check(s)"
    [ "$failures" -eq 0 ]
    exit $?
}

scratch=$(mktemp -d)
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- Build ------------------------------------------------------------------------------------
rm -f "$deb"
if ! (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
    cat "$scratch/cpack.log"
    fail "cpack builds the package"
    finish
fi
check "cpack writes $(basename "$deb")" test -f "$deb"
[ -f "$deb" ] || finish

# --- Control data -----------------------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
check "package name is qdx-desktop" test "$(field Package)" = qdx-desktop
check "package version is $version" test "$(field Version)" = "$version"
check "package architecture is $arch" test "$(field Architecture)" = "$arch"
depends=$(field Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
    check "shlibdeps declared $library (Depends: $depends)" grep -q "\b$library\b" <<<"$depends"
done

# --- Files, unpacked into a scratch root ------------------------------------------------------
root="$scratch/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/qdx-desktop"
window_program="$root/usr/libexec/qdx-desktop/qdx-desktop-ui"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
check "the program is usr/bin/qdx-desktop, executable" test -x "$program"
check "the program is stripped" bash -c "file -b '$program' | grep -q ', stripped'"
check "the window program is usr/libexec/qdx-desktop/qdx-desktop-ui, executable and stripped" \
    bash -c "test -x '$window_program' && file -b '$window_program' | grep -q ', stripped'"
check "the desktop entry is usr/share/applications/$app_id.desktop" test -f "$desktop"
check "the metainfo is usr/share/metainfo/$app_id.metainfo.xml" test -f "$metainfo"
for size in 32 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    check "the ${size} px icon is a ${size} x ${size} RGBA PNG" \
        bash -c "file -b '$icon' | grep -q '^PNG image data, $size x $size, 8-bit/color RGBA'"
done
# The window program finds its resource directory (`resolve_directory` 11) as ../../share/qdx-desktop
# from its own folder.
resources=$(realpath -e "$root/usr/libexec/qdx-desktop/../../share/qdx-desktop" 2>/dev/null)
check "the resource directory usr/share/qdx-desktop resolves from the window program's folder" test -d "$resources"
check "the resource directory holds the 256 px application icon" \
    bash -c "file -b '$resources/$app_id.png' | grep -q '^PNG image data, 256 x 256'"
check "the copyright file is installed" test -f "$root/usr/share/doc/qdx-desktop/copyright"
check "the manual page is installed" test -f "$root/usr/share/man/man1/qdx-desktop.1.gz"
unexpected=$(cd "$root" && find . -type f | sort | grep -v -x -E \
    "./usr/bin/qdx-desktop|./usr/libexec/qdx-desktop/qdx-desktop-ui|./usr/share/applications/$app_id.desktop|./usr/share/metainfo/$app_id.metainfo.xml|./usr/share/icons/hicolor/(32x32|128x128|256x256)/apps/$app_id.png|./usr/share/qdx-desktop/$app_id.png|./usr/share/man/man1/qdx-desktop.1.gz|./usr/share/doc/qdx-desktop/(copyright|changelog.gz)")
check "no other files are installed${unexpected:+: $unexpected}" test -z "$unexpected"

# --- Desktop entry ----------------------------------------------------------------------------
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "Name is QDX Desktop" test "$(entry Name)" = "QDX Desktop"
check "Exec is qdx-desktop %u" test "$(entry Exec)" = "qdx-desktop %u"
check "Icon names the installed icon" test "$(entry Icon)" = "$app_id"
check "MimeType is x-scheme-handler/qdx;" test "$(entry MimeType)" = "x-scheme-handler/qdx;"
wm_class=$(entry StartupWMClass)
check "StartupWMClass is the application id ($wm_class)" test "$wm_class" = "$app_id"
check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop"
check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net --pedantic "$metainfo"

# --- lintian ----------------------------------------------------------------------------------
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
lintian_status=$?
sed 's/^/     lintian: /' "$scratch/lintian.log"
check "lintian reports no errors" test "$lintian_status" -eq 0

# --- Package kind -----------------------------------------------------------------------------
check "the installed window program's marker says DEB" test "$("$mark_tool" --read "$window_program")" = DEB
check "the build tree's window program keeps its marker UNK" test "$("$mark_tool" --read "$build/app/qdx-desktop-ui")" = UNK

# --- qdx:// registration in the scratch root, as a desktop without its own settings sees it ---
update-desktop-database "$root/usr/share/applications"
handler=$(env -i PATH="$PATH" HOME="$scratch/home" XDG_DATA_DIRS="$root/usr/share" XDG_CONFIG_DIRS="$scratch/etc" \
    xdg-mime query default x-scheme-handler/qdx)
check "xdg-mime names $app_id.desktop for qdx:// in the scratch root (got '$handler')" \
    test "$handler" = "$app_id.desktop"

[ "${QDX_PACKAGE_INSTALL:-0}" = 1 ] || finish

# --- Installed on this machine ------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
    fail "installing the package needs root"
    finish
fi
was_installed=0
if dpkg-query -W -f='${Status}' qdx-desktop 2>/dev/null | grep -q 'install ok installed'; then
    was_installed=1
fi
if dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1; then
    pass "dpkg -i installs the package"
else
    cat "$scratch/dpkg.log"
    fail "dpkg -i installs the package"
fi
handler=$(env -i PATH="$PATH" HOME="$scratch/home" xdg-mime query default x-scheme-handler/qdx)
check "xdg-mime names $app_id.desktop for qdx:// on this machine (got '$handler')" \
    test "$handler" = "$app_id.desktop"
check "the installed /usr/libexec/qdx-desktop/qdx-desktop-ui's marker says DEB" test "$("$mark_tool" --read /usr/libexec/qdx-desktop/qdx-desktop-ui)" = DEB

# The installed program loads the production gateway, which is unreachable from a test machine, so
# its page cannot be asked for `bundle_type`. What the command answers is fixed by the marker in the
# program's memory (the app plugin's tests cover that step), so the running program is checked
# there, and its window for the class the desktop entry names.
XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    dbus-run-session --config-file="$(dirname "$0")/../env/session-bus.conf" -- \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$(dirname "$0")/probe_program.sh" /usr/bin/qdx-desktop "$app_id" \
    'qdx://open?id=7' >"$scratch/probe" 2>/dev/null
window_class=$(sed -n 's/^class //p' "$scratch/probe")
running_marker=$(sed -n 's/^marker //p' "$scratch/probe")
check "the installed program's window has WM_CLASS \"$app_id\", \"$wm_class\" (got $window_class)" \
    test "$window_class" = "\"$app_id\", \"$wm_class\""
check "the running installed program holds the marker DEB in memory (got '$running_marker')" \
    test "$running_marker" = DEB
received=$(sed -n 's/^link //p' "$scratch/probe")
check "xdg-open 'qdx://open?id=7' reaches the running program (got '$received')" \
    test "$received" = 'Deep link received: ["qdx://open?id=7"]'

if [ "$was_installed" -eq 0 ]; then
    if dpkg --purge qdx-desktop >"$scratch/dpkg.log" 2>&1; then
        pass "dpkg --purge removes the package again"
    else
        cat "$scratch/dpkg.log"
        fail "dpkg --purge removes the package again"
    fi
fi
finish
