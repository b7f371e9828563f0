#!/usr/bin/env bash
# The compositor rig itself: what the command sees on either backend, its status passed through,
# a quiet standard error, nothing activated on the bus, nothing left running or on disk, and a
# compositor that does not come up reported as such, never as a pass.
# Usage: compositor_run_test.sh <compositor-run>
set -uo pipefail
rig=$1
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What the command sees, on each backend.
probe='
[ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ] || echo "runtime dir not private"
case "$XDG_RUNTIME_DIR" in /run/user/*) echo "runtime dir is the user'"'"'s" ;; esac
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || echo "no bus"
gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.ListActivatableNames | grep -q "^(\[.org.freedesktop.DBus.\],)$" ||
    echo "the bus can activate services"
if [ "$GDK_BACKEND" = wayland ]; then
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || echo "no Wayland socket"
    [ -z "${DISPLAY:-}" ] || echo "DISPLAY leaked into a Wayland run"
else
    [ "$GDK_BACKEND" = x11 ] || echo "GDK_BACKEND=$GDK_BACKEND"
    [ -z "${WAYLAND_DISPLAY:-}" ] || echo "WAYLAND_DISPLAY leaked into an X11 run"
    xdpyinfo | grep -q "dimensions: *1280x800 pixels" || echo "Xwayland screen is not 1280x800"
fi
exit 7'
for mode in "" --x11; do
    label=${mode:-wayland}
    # shellcheck disable=SC2086 # the empty mode is no argument
    "$rig" $mode -- sh -c "$probe" >"$scratch/out" 2>"$scratch/err"
    status=$?
    [ "$status" = 7 ] || fail "$label: status $status, expected the command's 7"
    [ ! -s "$scratch/out" ] || fail "$label: $(cat "$scratch/out")"
    # The command's failure is the one line the rig adds; mutter's chatter stays in its log.
    grep -v "^compositor-run: the command failed with status 7" "$scratch/err" >"$scratch/err.rest"
    [ ! -s "$scratch/err.rest" ] || fail "$label: standard error: $(cat "$scratch/err.rest")"
    rm -f "$(sed -n 's/.*log: //p' "$scratch/err")"
done

# A clean run says nothing at all, and its standard streams are the command's.
out=$("$rig" -- sh -c 'echo out; echo err >&2' 2>"$scratch/err")
[ "$out" = out ] || fail "standard output: $out"
[ "$(cat "$scratch/err")" = err ] || fail "standard error of a clean run: $(cat "$scratch/err")"

# Killed from outside (as CTest's timeout does to the rig alone), nothing is left running.
"$rig" --x11 -- sh -c "echo \$\$ >'$scratch/command.pid'; exec sleep 300" &
rig_pid=$!
disown "$rig_pid" # no job notice for the kill below
for _ in $(seq 300); do [ -s "$scratch/command.pid" ] && break; sleep 0.1; done
runtime=$(tr '\0' '\n' <"/proc/$(cat "$scratch/command.pid")/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
descendants=$(ps -o pid= --ppid "$rig_pid" | tr -d ' ')
kill -KILL "$rig_pid"
# Running: neither gone nor a zombie (this machine's init may be slow to reap orphans).
running() {
    case "$(ps -o stat= -p "$1")" in "" | Z*) return 1 ;; *) return 0 ;; esac
}
left=""
for _ in $(seq 100); do
    left=""
    for pid in $(cat "$scratch/command.pid") $descendants; do
        running "$pid" && left="$left $pid ($(ps -o comm= -p "$pid"))"
    done
    [ -z "$left" ] && [ -n "$runtime" ] && [ ! -e "$runtime" ] && break
    sleep 0.1
done
[ -z "$left" ] || fail "10 s after the rig was killed, still running:$left"
[ -n "$runtime" ] && [ ! -e "$runtime" ] || fail "10 s after the rig was killed, its runtime directory '$runtime' is left"

# A compositor that cannot start: one line that says so, and a failure.
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "no display device" >&2\nexit 1\n' >"$scratch/bin/mutter"
chmod +x "$scratch/bin/mutter"
PATH="$scratch/bin:$PATH" "$rig" -- true 2>"$scratch/err"
status=$?
[ "$status" -ne 0 ] || fail "a compositor that did not start passed"
[ "$(wc -l <"$scratch/err")" = 1 ] && grep -q "^compositor-run: the compositor did not start: .*no display device" "$scratch/err" ||
    fail "when mutter fails: $(cat "$scratch/err")"
rm -f "$(sed -n 's/.*(log: \(.*\))$/\1/p' "$scratch/err")"

[ "$failures" = 0 ] && echo "compositor-run: all checks passed"
exit $((failures > 0))
