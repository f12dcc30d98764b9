#!/usr/bin/env bash
# lv2-values.sh -- what Ardour 7 shows on the LV2's parameters after inserting
# it and after re-opening a session, next to the values in the plug-in's own
# saved state (host.ardour_lv2_values checks it).
#
#   tools/ardour/lv2-values.sh [session folder]
#
# With a session folder (one saved by an earlier version, its session file
# values.ardour), a copy of it is opened and saved again instead.
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-env.sh"
mkdir -p "$work/run"
mode=""
if [ $# -ge 1 ]; then
    cp -r "$1" "$work/run/session"
    mode="reopen"
fi
# A normal run takes seconds; a stuck start-up ends after CASE_SECONDS and the
# caller may try again.
timeout -k 10 "${CASE_SECONDS:-90}" ardour7-lua "$here/lv2-values.lua" "$here" "$work/run" $mode > "$work/ardour.log" 2>&1 < /dev/null
grep '^VORLVALUES' "$work/ardour.log" | sed 's/^VORLVALUES-//'
# The plug-in's state in the saved session: JUCE's binary XML, in JUCE's
# own base64 ("<size>.<characters>", six bits a character, low bits first).
# Ardour keeps a new state folder only when the state changed: the last one
# is what the plug-in held when the session was saved.
for plugin in "$work"/run/session/plugins/*/; do
    state="$(ls -d "$plugin"state*/state.ttl 2>/dev/null | sort -V | tail -n 1)"
    [ -f "$state" ] || continue
    echo "the plug-in's saved state ($state):"
    python3 - "$state" <<'PY'
import re, sys
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
text = open(sys.argv[1]).read()
for size, chars in re.findall(r'"(\d+)\.([^"]+)"', text):
    data = bytearray(int(size))
    for i, c in enumerate(chars):
        value = alphabet.index(c)
        for b in range(6):
            bit = i * 6 + b
            if bit < len(data) * 8 and value >> b & 1:
                data[bit // 8] |= 1 << (bit % 8)
    xml = data[8:].decode("utf-8", "replace")
    for name, value in re.findall(r'<PARAM id="(\w+)" value="([^"]*)"', xml):
        print(f"  {name} = {value}")
PY
done
echo "logs: $work"
