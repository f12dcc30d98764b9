#!/usr/bin/env bash
# Runs the built standalone application where no audio device can open: no
# JACK server answers and ALSA reads an empty configuration, so it has no
# cards. Checks that it says so once on stderr (no flood of JACK connection
# errors), shows the message strip in its window, leaves CAPTURE as it was
# when clicked, names ALSA in its settings file as soon as it has picked it,
# and writes its settings on SIGTERM.
# Usage: standalone_no_device_test.sh <path to the "Tessaray VORL" executable> <path to vorl_x_click>
set -uo pipefail
app="$1"
click="$2"
source "$(dirname "$0")/standalone_screen.sh"
client="Tessaray VORL"
message="No audio device is open"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

require_tools "xvfb, x11-utils" Xvfb xwininfo
private_home vorl_none
: > "$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
settings="$HOME/.config/$client.settings"

start_xvfb

"$app" > /dev/null 2> "$work/app.log" &
app_pid=$!

# The device type it picked is saved at once, not only on quitting.
for _ in $(seq 1 100); do
    grep -q 'deviceType="ALSA"' "$settings" 2> /dev/null && break
    kill -0 "$app_pid" 2>/dev/null || fail "the standalone exited early"
    sleep 0.1
done
grep -q 'deviceType="ALSA"' "$settings" 2> /dev/null ||
    fail "the settings do not name ALSA while it runs: $(cat "$settings" 2> /dev/null)"
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the standalone exited without a device"

[ "$(grep -c "$message" "$work/app.log")" -eq 1 ] || fail "stderr does not say '$message' exactly once"
[ "$(wc -l < "$work/app.log")" -eq 1 ] || fail "stderr holds more than the one message"

banner_pixels="$(strip_pixels)"
echo "message strip pixels: $banner_pixels"
[ "$banner_pixels" -gt 5000 ] || fail "the window shows no message strip ($banner_pixels pixels of its colour)"

check_controls unchanged

quit_app TERM
# 128 + 15: it saves, then ends by the signal itself.
[ "$app_status" -eq 143 ] || fail "standalone exit status $app_status after SIGTERM (124: did not exit in 5 s)"

grep -q 'deviceType="ALSA"' "$settings" || fail "the saved settings lost the device type"
grep -q '<VALUE name="filterState" val="[^"]' "$settings" || fail "the plug-in's state was not saved on SIGTERM"
grep -q '<VALUE name="windowX"' "$settings" || fail "the window position was not saved on SIGTERM"
echo "1 passed, 0 failed"
