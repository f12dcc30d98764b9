#!/usr/bin/env bash
# The LV2's control ports in headless Ardour 7, from tools/ardour/lv2-values.sh:
# after insertion every control reads its parameter's default; a float, a
# menu and a switch set on Ardour's controls read the set values after the
# session is saved and re-opened, and the plug-in's own saved state holds them
# too. A run Ardour aborts or that gives no result is tried again (its own
# heap faults and start-up hangs), up to ATTEMPTS (default 3) times.
# Usage: ardour_lv2_values_test.sh   (VORL_ARTEFACTS: the build's artefacts,
#        VORL_RENDER: its vorl-render, whose --help lists the parameters)
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-report.sh"
source "$here/parameter-count.sh"
parameters="$(parameter_count "$VORL_RENDER")" || exit 1

run_report
grep -qx "OK" "$report" || fail "no result from Ardour"

# "CONTROL <when> <label> ardour=<value> default=<default>", labels with spaces.
value() { grep -E "^CONTROL $1 $2 +ardour=" "$report" | sed -E 's/.*ardour=([^ ]+) .*/\1/'; }

inserted=0
while read -r line; do
    now="$(sed -E 's/.*ardour=([^ ]+) .*/\1/' <<<"$line")"
    default="${line##*default=}"
    [ "$now" = "$default" ] || fail "after insertion: $line"
    inserted=$((inserted + 1))
done < <(grep "^CONTROL inserted " "$report")
# The parameters and Ardour's two designated controls (free-wheeling, enabled).
[ "$inserted" -eq $((parameters + 2)) ] || fail "Ardour shows $inserted controls, expected $((parameters + 2))"

for set in "Wet mix:0.25" "Filter mode:2" "Follow host tempo:0"; do
    label="${set%%:*}" expected="${set##*:}"
    [ "$(value reopened "$label")" = "$expected" ] ||
        fail "after re-opening, $label reads '$(value reopened "$label")', expected $expected"
done
[ "$(value reopened "Manual BPM")" = "120" ] || fail "a control that was not set moved"

for held in "mix = 0.25" "filterMode = 2.0" "host = 0.0"; do
    grep -qxF "  $held" "$report" || fail "the plug-in's saved state does not hold $held"
done
echo "1 passed, 0 failed"
