#!/usr/bin/env bash
# Runs the built LV2 in Debian's jalv under a private JACK dummy server for
# over ten seconds with a sine passing through it, then plays it a note on
# its JACK MIDI port, which must capture at the note's frame. jalv's console
# must list every parameter by its symbol at its default and set controls by
# symbol, the output level then following `output`. Then stops jalv with
# SIGTERM and requires a clean exit.
# Usage: jalv_test.sh <path to "Tessaray VORL.lv2"> <path to vorl_jack_probe>
#                     <path to vorl_jack_midi_probe> <path to vorl-render>
set -uo pipefail
bundle="$1"
probe="$2"
midi_probe="$3"
source "$(dirname "${BASH_SOURCE[0]}")/parameter-count.sh"
parameters="$(parameter_count "$4")" || exit 1
uri="https://tessaray.com/plugins/vorl"
seconds=11

fail() { echo "FAIL: $*"; [ -f "$work/jalv.log" ] && sed 's/^/jalv: /' "$work/jalv.log"; exit 1; }
for tool in jackd jalv jack_wait jack_lsp lv2info; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (Debian packages jackd2, jalv, lilv-utils)"; exit 1; }
done

work="$(mktemp -d)"
jackd_pid=""
jalv_pid=""
cleanup() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null
    [ -n "$jackd_pid" ] && wait "$jackd_pid" 2>/dev/null
    exec 3>&- 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/"
export HOME="$work"
export LV2_PATH="$work/lv2"
export JACK_DEFAULT_SERVER="vorl_test_$$_${RANDOM}"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1

lv2info "$uri" > "$work/info" 2>&1 || fail "lv2info cannot read the bundle: $(cat "$work/info")"
grep -q "AudioPort" "$work/info" || fail "lv2info lists no audio ports"

jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 > /dev/null 2>&1 || { cat "$work/jackd.log"; fail "JACK server $JACK_DEFAULT_SERVER did not start"; }

# Starts jalv on the plug-in, its console reading from a pipe held open on
# descriptor 3, and waits for its JACK ports.
start_jalv() {
    rm -f "$work/stdin"
    mkfifo "$work/stdin"
    # Line-buffered, so that the console's answers reach the log as they come.
    stdbuf -oL jalv -n vorl -x "$uri" < "$work/stdin" > "$work/jalv.log" 2>&1 &
    jalv_pid=$!
    exec 3> "$work/stdin"
    for _ in $(seq 1 100); do
        [ "$(jack_lsp 2>/dev/null | grep -c '^vorl:')" -ge 4 ] && break
        kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited early"
        sleep 0.1
    done
}

# Stops jalv with SIGTERM; it must exit cleanly.
stop_jalv() {
    kill -TERM "$jalv_pid"
    local status=124
    for _ in $(seq 1 50); do
        if ! kill -0 "$jalv_pid" 2>/dev/null; then
            wait "$jalv_pid"; status=$?
            break
        fi
        sleep 0.1
    done
    jalv_pid=""
    exec 3>&-
    [ "$status" -eq 0 ] || fail "jalv exit status $status after SIGTERM (124: did not exit in 5 s)"
    grep -qiE "segmentation|abort|assert" "$work/jalv.log" && fail "jalv log reports a crash"
}

start_jalv
jack_lsp 2>/dev/null | grep '^vorl:' > "$work/ports"
echo "jalv ports:"; cat "$work/ports"
[ "$(wc -l < "$work/ports")" -ge 4 ] || fail "jalv registered only $(wc -l < "$work/ports") ports"

"$probe" vorl "$seconds" || fail "audio did not pass through the plug-in"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while running"

jack_lsp -t 2>/dev/null | grep -A1 '^vorl:' | grep -q midi || fail "jalv shows no MIDI port for the plug-in"
# A run the probe cannot measure (exit 3: the return path lost its steady
# delay, which the dummy server does now and then under load) is played again;
# a note that captures at the wrong frame fails at once. A busy machine (the
# whole suite in parallel) loses the delay in several runs in a row.
for attempt in 1 2 3 4 5 6 7 8; do
    "$midi_probe" vorl
    rc=$?
    [ "$rc" -eq 3 ] || break
    echo "midi probe run $attempt could not be measured; playing it again"
done
[ "$rc" -eq 0 ] || fail "a note on the MIDI port did not capture at its frame"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while running"

stop_jalv

# A fresh instance, not capturing, for its console.
start_jalv
sleep 0.5
# jalv prints every control at start-up as "symbol = value".
for control in "capture = 0.000000" "start = 2.000000" "mix = 1.000000" "output = 0.000000" \
    "tempo = 120.000000" "cutoff = 20000.000000" "filterMode = 0.000000" "roomTime = 1.800000" \
    "tails = 0.000000" "captureMode = 0.000000" "quantize = 0.000000" "driveMode = 0.000000"; do
    grep -qxF "$control" "$work/jalv.log" || fail "jalv does not list '$control'"
done
[ "$(grep -cE '^(> )?[A-Za-z]+ = -?[0-9.]+$' "$work/jalv.log")" -ge "$parameters" ] ||
    fail "jalv lists fewer than $parameters controls"

# Controls set on the console: the mix and the output level, which the sine
# must follow.
echo "mix = 0.25" >&3
echo "output = -6" >&3
"$probe" vorl 3 -6 || fail "the output level did not follow 'output = -6'"
echo "controls" >&3
sleep 0.5
grep -q "no control named" "$work/jalv.log" && fail "jalv refused a control"
tail -n 30 "$work/jalv.log" | grep -qxF "mix = 0.250000" || fail "jalv does not hold 'mix = 0.25'"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while running"
stop_jalv
echo "1 passed, 0 failed"
