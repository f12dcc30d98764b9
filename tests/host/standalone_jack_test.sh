#!/usr/bin/env bash
# Runs the built standalone application on a private JACK dummy server and a
# private Xvfb display, with a settings file that picks JACK as its audio
# device type. Checks that it registers as a JACK client with two audio inputs
# and two audio outputs, that a sine played into it comes back at unity gain,
# that with audio running its window shows neither the no-audio strip nor
# HOST SYNC and CAPTURE answers a click, and that it quits cleanly on SIGINT.
# Usage: standalone_jack_test.sh <path to the "Tessaray VORL" executable> <path to vorl_jack_probe>
#        <path to vorl_x_click>
set -uo pipefail
app="$1"
probe="$2"
click="$3"
source "$(dirname "$0")/standalone_screen.sh"
client="Tessaray VORL"

work="$(mktemp -d)"
jackd_pid=""
xvfb_pid=""
app_pid=""
stop() { # pid: SIGTERM, then SIGKILL after two seconds
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 1 20); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    [ -n "$app_pid" ] && stop "$app_pid"
    [ -n "$jackd_pid" ] && stop "$jackd_pid"
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

require_tools "jackd2, xvfb, x11-utils" jackd jack_wait jack_lsp Xvfb xwininfo
private_home vorl_app
export JACK_NO_AUDIO_RESERVATION=1

start_xvfb

jackd --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 > /dev/null 2>&1 || fail "JACK server $JACK_DEFAULT_SERVER did not start"

# The standalone keeps its audio device in ~/.config/<name>.settings. The input
# is unmuted (JUCE mutes it by default against feedback) so the sine reaches
# the plug-in; "system" is the dummy server's own client, whose channel count
# sets the number of ports.
mkdir -p "$HOME/.config"
cat > "$HOME/.config/$client.settings" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

"$app" > "$work/app.log" 2>&1 &
app_pid=$!

for _ in $(seq 1 100); do
    [ "$(jack_lsp 2> /dev/null | grep -c "^$client:")" -ge 4 ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the standalone exited early"
    sleep 0.1
done
jack_lsp -p 2> /dev/null > "$work/lsp"
echo "standalone ports:"
grep -A1 "^$client:" "$work/lsp"

# jack_lsp -p prints each port followed by an indented line of its properties.
ports_with() { awk -v c="$client:" -v p="$1" 'index($0, c) == 1 { port = $0; next }
                                               port != "" && index($0, p) { print port } { port = "" }' "$work/lsp"; }
inputs="$(ports_with "properties: input," | tr '\n' ' ')"
outputs="$(ports_with "properties: output," | tr '\n' ' ')"
[ "$inputs" = "$client:in_1 $client:in_2 " ] || fail "audio inputs are '$inputs', expected in_1 and in_2"
[ "$outputs" = "$client:out_1 $client:out_2 " ] || fail "audio outputs are '$outputs', expected out_1 and out_2"

"$probe" "$client" 3 || fail "audio did not pass through the standalone"
kill -0 "$app_pid" 2>/dev/null || fail "the standalone died while running"

strip="$(strip_pixels)"
[ "$strip" -eq 0 ] || fail "the no-audio strip shows while audio runs ($strip pixels of its colour)"
check_controls changed

# JUCE quits its application on SIGINT.
quit_app INT
[ "$app_status" -eq 0 ] || fail "standalone exit status $app_status after SIGINT (124: did not exit in 5 s)"
grep -qiE "segmentation|abort|assert" "$work/app.log" && fail "the standalone's log reports a crash"
echo "1 passed, 0 failed"
