#!/usr/bin/env bash
# A session saved in Ardour 7 with the 0.5 LV2 (its parameters properties,
# "Wet mix" set to 0.25 on Ardour's control; data/lv2-0.5-session) opens
# with this build: the plug-in's saved state wins, so after "Drive" is set
# and the session saved again, the plug-in holds every other value it saved. A run Ardour
# aborts is tried again, up to ATTEMPTS (default 3) times.
# Usage: ardour_lv2_old_session_test.sh   (VORL_ARTEFACTS: the build's artefacts,
#        VORL_RENDER: its vorl-render, whose --help lists the parameters)
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-report.sh"
source "$here/parameter-count.sh"
parameters="$(parameter_count "$VORL_RENDER")" || exit 1

run_report "$here/data/lv2-0.5-session"
grep -qx "OK" "$report" || fail "Ardour did not open the 0.5 session"
grep -q "^CONTROL reopened Wet mix " "$report" || fail "no controls for the plug-in"
[ "$(grep -c "^  [a-zA-Z]* = " "$report")" -eq "$parameters" ] ||
    fail "the plug-in's state does not hold $parameters values"
# The parameters the 0.5 state did not know come back at the values it sounded with.
for held in "tails = 0.0" "captureMode = 0.0" "quantize = 0.0" "driveMode = 0.0"; do
    grep -qxF "  $held" "$report" || fail "the plug-in does not hold $held"
done
for held in "mix = 0.25" "drive = 0.5" "tempo = 120.0" "filterMode = 0.0" "decay = 100.0"; do
    grep -qxF "  $held" "$report" || fail "the plug-in does not hold $held"
done
echo "1 passed, 0 failed"
