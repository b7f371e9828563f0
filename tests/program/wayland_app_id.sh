#!/usr/bin/env bash
# Under a Wayland compositor the program's window carries the application id as its app id, the
# name the desktop matches against the desktop entry (its icon, its dock entry). Starts the program
# with the client side of the Wayland protocol logged and finds its toplevel's set_app_id request;
# prints what it found. Run it on a compositor (tests/env/compositor-run).
# Usage: wayland_app_id.sh <program> <application id>
set -uo pipefail
program=$1
app_id=$2
log=$(mktemp)

WAYLAND_DEBUG=client GDK_BACKEND=wayland "$program" >/dev/null 2>"$log" &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null; rm -f "$log"' EXIT

found=""
deadline=$((SECONDS + 90))
while [ -z "$found" ] && [ $SECONDS -lt $deadline ] && kill -0 $app 2>/dev/null; do
    found=$(grep -o -m1 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$log" | head -n1)
    [ -n "$found" ] || sleep 0.5
done
echo "app id request: ${found:-none}"
if [ -z "$found" ]; then
    echo "no set_app_id request; the program's standard error ends with:"
    grep -v '^\[' "$log" | tail -n 20
fi
[[ "$found" == *".set_app_id(\"$app_id\")" ]]
