#!/usr/bin/env bash
# The built LV2 bundle as Debian's lilv sees it: the manifest must parse, the
# plug-in must be listed with its audio, atom and parameter control ports,
# and the author fields must be filled in.
# Usage: lv2info_test.sh <path to "Tessaray VORL.lv2"> <path to vorl-render>
set -euo pipefail
bundle="$1"
source "$(dirname "${BASH_SOURCE[0]}")/parameter-count.sh"
parameters="$(parameter_count "$2")"
uri="https://tessaray.com/plugins/vorl"

fail() { echo "FAIL: $*"; exit 1; }
[ -d "$bundle" ] || fail "no bundle at $bundle"
command -v lv2info >/dev/null || fail "lv2info missing (Debian package lilv-utils)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Only this bundle on the path, so an installed copy cannot answer for it.
mkdir "$work/lv2"
cp -r "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2"
export HOME="$work"

lv2ls > "$work/list" 2> "$work/lv2ls.err" || fail "lv2ls failed: $(cat "$work/lv2ls.err")"
grep -qxF "$uri" "$work/list" || fail "lv2ls does not list $uri: $(cat "$work/list")"

lv2info "$uri" > "$work/info" 2> "$work/errors" || fail "lv2info failed: $(cat "$work/errors")"
cat "$work/info"
if grep -qi "error" "$work/errors"; then fail "lilv reported errors: $(cat "$work/errors")"; fi

field() { grep -m1 -E "^[[:space:]]*$1:" "$work/info" | sed -E "s/^[[:space:]]*$1:[[:space:]]*//"; }

[ "$(field Name)" = "Tessaray VORL" ] || fail "name is '$(field Name)'"
[ "$(field Author)" = "Tessaray" ] || fail "author is '$(field Author)'"
# A bare address in foaf:mbox would be read as a path inside the bundle.
[ "$(field 'Author Email')" = "mailto:plugins@tessaray.com" ] || fail "author e-mail is '$(field 'Author Email')'"
[ "$(field 'Author Homepage')" = "https://tessaray.com" ] || fail "author homepage is '$(field 'Author Homepage')'"

# Ports are listed as blocks; count the blocks by their classes.
awk '
    /^\tPort [0-9]+:/ { if (block != "") print block; block = "" ; next }
    /^\t\t/          { block = block " " $0 }
    END              { if (block != "") print block }
' "$work/info" > "$work/ports"
audio_in=$(grep -c "AudioPort.*InputPort\|InputPort.*AudioPort" "$work/ports" || true)
audio_out=$(grep -c "AudioPort.*OutputPort\|OutputPort.*AudioPort" "$work/ports" || true)
atoms_in=$(grep -c "AtomPort.*InputPort\|InputPort.*AtomPort" "$work/ports" || true)
[ "$audio_in" -eq 2 ] || fail "expected 2 audio inputs, found $audio_in"
[ "$audio_out" -eq 2 ] || fail "expected 2 audio outputs, found $audio_out"
# The parameters travel as patch messages through the control atom port;
# notes come through a port of their own.
[ "$atoms_in" -eq 2 ] || fail "expected 2 atom inputs, found $atoms_in"
grep -q "Designation: http://lv2plug.in/ns/lv2core#control" "$work/info" || fail "no control atom port"
grep -q "AtomPort.*InputPort.*Symbol: *midi_in\|InputPort.*AtomPort.*Symbol: *midi_in" "$work/ports" ||
    fail "no MIDI input port"
grep -q "Extension Data:.*state#interface" "$work/info" || fail "no state interface"
# Every parameter is a control input port named by its identifier; the three
# designated ports (latency, free-wheeling, enabled) are not parameters.
controls_in=$(grep "ControlPort.*InputPort\|InputPort.*ControlPort" "$work/ports" | grep -vc "Designation" || true)
[ "$controls_in" -eq "$parameters" ] || fail "expected $parameters parameter control inputs, found $controls_in"
for symbol in capture start mix output filterMode roomTone tails captureMode quantize driveMode; do
    grep -q "ControlPort.*Symbol: *$symbol \|ControlPort.*Symbol: *$symbol\$" "$work/ports" ||
        fail "no control port $symbol"
done
echo "lv2info: $audio_in audio inputs, $audio_out audio outputs, $atoms_in atom inputs, $controls_in parameter controls"
echo "1 passed, 0 failed"
