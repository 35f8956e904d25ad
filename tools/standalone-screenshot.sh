#!/usr/bin/env bash
# Starts the standalone "Vantile" under a virtual X display, waits for its main
# window, saves a screenshot, requires the editor in it (a large area of the
# editor's background colour), then stops it with SIGINT and requires a clean exit.
# Usage: tools/standalone-screenshot.sh <path to the Vantile binary> [screenshot.png]
set -euo pipefail

app=${1:?usage: $0 <Vantile binary> [screenshot.png]}
shot=${2:-vantile-standalone.png}

# The server picks a free display number and writes it once it accepts
# clients (on a loaded machine that can take seconds; the app cannot start
# without it).
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 600); do
    [ -s "$number" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[ -s "$number" ] || { echo "the virtual display did not start" >&2; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$number")

# A private home so the run neither reads nor writes the user's settings.
home=$(mktemp -d)
HOME=$home "$app" &
pid=$!

window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Vantile$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "Vantile exited before showing its window" >&2; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "no window named Vantile appeared" >&2; kill -9 "$pid"; exit 1; }

# The editor at its default size shows about 0.9 million pixels of its
# background #1C1B33; the framework's generic parameter list shows none.
# A screenshot a second after the window shows, then again every half
# second until the editor shows or 30 s pass (on a loaded machine its first
# paint can come seconds after the window).
mkdir -p "$(dirname "$shot")"
sleep 1
for _ in $(seq 59); do
    import -window root "$shot"
    background=$(convert "$shot" -format %c histogram:info:- | awk 'toupper($0) ~ /#1C1B33/ {sum += $1} END {print sum + 0}')
    [ "$background" -ge 500000 ] && break
    sleep 0.5
done
echo "window $window; screenshot $shot"
echo "editor background pixels: $background"
if [ "$background" -lt 500000 ]; then
    echo "the window does not show the editor" >&2
    kill -9 "$pid"
    rm -rf "$home"
    exit 1
fi

kill -INT "$pid"
status=0
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    echo "Vantile did not stop on SIGINT" >&2
    kill -9 "$pid"
    exit 1
fi
wait "$pid" || status=$?
rm -rf "$home"
echo "exit status $status"
exit "$status"
