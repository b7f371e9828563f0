#!/usr/bin/env bash
# Starts a program on the current X display and reports what a desktop sees of it, one line each:
#   class <WM_CLASS of its window, as xprop prints it>
#   marker <the package-kind letters held in the running program's own data>
#   link <the program's first "Deep link received: " line>   (only when a link is given)
# then stops it. With a link, the link is opened through xdg-open, as a desktop opens it, once the
# window is up: the desktop entry starts a second launch, which hands it to the running program. The marker is read from the process's memory (/proc/<pid>/mem, the program's
# writable mappings), which is what `bundle_type` reads. Waits up to 90 s for the window.
# The window looked for is the one whose WM_CLASS names the application id.
# Usage: probe_program.sh <program> <application id> [link]
set -uo pipefail
program=$1
app_id=$2
link=${3:-}
output=$(mktemp)

"$program" >"$output" 2>/dev/null &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null; rm -f "$output"' EXIT

class=""
deadline=$((SECONDS + 90))
while [ -z "$class" ] && [ $SECONDS -lt $deadline ] && kill -0 $app 2>/dev/null; do
    for window in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        found=$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
        case "$found" in *"\"$app_id\""*) class=$found ;; esac
    done
    [ -n "$class" ] || sleep 0.5
done
echo "class $class"

# The program's writable mappings of its own file (the window program the launcher became) hold
# its data, the marker among it.
perl -e '
    my ($pid, $path) = @ARGV;
    open(my $maps, "<", "/proc/$pid/maps") or exit 1;
    open(my $mem, "<:raw", "/proc/$pid/mem") or exit 1;
    my %letters;
    while (<$maps>) {
        my ($from, $to, $mode, $file) = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s+(.*)$/ or next;
        next unless $file eq $path && $mode =~ /^rw/;
        sysseek($mem, hex($from), 0) or next;
        my $data;
        sysread($mem, $data, hex($to) - hex($from)) or next;
        $letters{$1}++ while $data =~ /__CORVANE_BUNDLE_TYPE_VAR_([A-Z]{3})\0/g;
    }
    print "marker ", join(",", sort keys %letters), "\n";
' "$app" "$(readlink -f "/proc/$app/exe")"

if [ -n "$link" ]; then
    xdg-open "$link" >/dev/null 2>&1
    received=""
    deadline=$((SECONDS + 30))
    while [ -z "$received" ] && [ $SECONDS -lt $deadline ]; do
        received=$(grep -m1 '^Deep link received: ' "$output")
        [ -n "$received" ] || sleep 0.5
    done
    echo "link $received"
fi
