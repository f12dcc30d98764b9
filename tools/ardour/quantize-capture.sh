#!/usr/bin/env bash
# quantize-capture.sh -- in headless Ardour 7, with Quantize at 1/4, a note
# that reaches the plug-in on an audio track must start the loop on the next
# beat, not at its own sample, for each format and engine period. Prints one
# line per case; exit 1 if one fails.
#
#   tools/ardour/quantize-capture.sh [periods...]      (default 64 128 1024)
#
# NOTE sets the note's session sample (default 100000: 4000 frames, 83 ms,
# after beat 4, too late to count for it). Retries and logs as midi-capture.sh.
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-env.sh"

# the loop starts on the beat after the note
judge() { first_change_at beat_frame "$1"; }
check_cases quantize-capture.lua VORLQUANT "${NOTE:-100000}" "$@"
