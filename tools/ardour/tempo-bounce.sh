#!/usr/bin/env bash
# tempo-bounce.sh -- in headless Ardour 7 with the session at 90 BPM, a
# capture must loop one beat of 90 BPM (not the plug-in's own 120), and two
# exports of the same session, with the engine idle between them, must be
# bit-identical; for each format and engine period. One line per case;
# exit 1 if one fails.
#
#   tools/ardour/tempo-bounce.sh [periods...]      (default 64 128 1024)
#
# Needs Debian's ardour (7.3). A run that Ardour aborts or hangs is tried again, up to
# ATTEMPTS (3) times. The logs stay in a temporary folder when a case fails or
# KEEP_LOGS is set.
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-env.sh"

# repeats every 90 BPM beat and not every 120 BPM one; the exports are equal
judge() {
    awk '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        ok = ("misfit90" in v) && v["misfit90"] < 0.01 && v["misfit120"] > 0.1 && v["second_export_differs_at"] == -1
        exit ok ? 0 : 1
    }' <<< "$1"
}
check_cases tempo-bounce.lua VORLTEMPO "${CAPTURE:-96077}" "$@"
