#!/usr/bin/env bash
# Starts the standalone application, waits for its "Tessaray VORL" window with
# the editor in it, and stops it: once with SIGINT, on which JUCE's message
# loop quits in order (exit 0, the window's settings written), and once with
# SIGTERM, on which it also quits in order and then ends by that signal.
# Usage: standalone_window_test.sh <path to the standalone executable>
set -euo pipefail

app="$1"
if [ -z "${DISPLAY:-}" ]; then
    exec "$(dirname "$0")/run_on_screen.sh" 1920x1200 "$0" "$@"
fi

# A home of its own, so that the application's settings stay out of the user's.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

pid=""
fail() {
    echo "FAIL: $*"
    [ -f "$home/app.log" ] && cat "$home/app.log"
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    exit 1
}

# Polls the window tree until a window titled "Tessaray VORL" holds the editor:
# at least its opening size of 684 x 630. The size is read from the same tree
# line, since a window found a moment earlier may already be gone: the window
# can be made again while the application starts.
start_and_find_window() {
    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$home/app.log" 2>&1 &
    pid=$!
    local line="" seen=""
    for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || fail "the application exited early"
        seen="$(xwininfo -root -tree 2>/dev/null | grep '"Tessaray VORL"' || true)"
        line="$(echo "$seen" | awk '{ if (match($0, / [0-9]+x[0-9]+[+-]/)) {
                    split(substr($0, RSTART + 1, RLENGTH - 2), size, "x")
                    if (size[1] >= 684 && size[2] >= 630) { print $1, size[1], size[2]; exit } } }')"
        [ -n "$line" ] && break
        sleep 0.2
    done
    [ -n "$seen" ] || fail "no window titled Tessaray VORL appeared"
    [ -n "$line" ] || fail "the window is smaller than the editor: $seen"
    echo "window $line"
}

stop_with() {
    local signal="$1" status=0
    kill "-$signal" "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the application did not quit within 10 s of SIG$signal"
    wait "$pid" || status=$?
    pid=""
    echo "SIG$signal: exit status $status"
    last_status=$status
}

start_and_find_window
stop_with INT
[ "$last_status" -eq 0 ] || fail "SIGINT should end the application with status 0"
[ -f "$home/.config/Tessaray VORL.settings" ] || fail "no settings file was written in the test's home"

start_and_find_window
stop_with TERM
# 128 + 15: ended by the signal itself, not by a crash signal.
[ "$last_status" -eq 143 ] || fail "SIGTERM should end the application with status 143"
echo "ok"
