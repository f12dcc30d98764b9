#!/usr/bin/env bash
# Runs a command on a fresh Xvfb screen of the given size:
#   run_on_screen.sh 1280x800 <command> [args...]
# Xvfb picks a free display number itself (-displayfd), so several of these
# can start at once without racing for the same number.
set -euo pipefail

size="$1"
shift

fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
cleanup() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$fifo_dir"
}
trap cleanup EXIT

display=""
read -r -t 20 display <"$fifo_dir/display" || true
if [ -z "$display" ]; then
    echo "Xvfb did not start:"; cat "$fifo_dir/xvfb.log"; exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
