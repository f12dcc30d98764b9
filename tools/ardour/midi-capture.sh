#!/usr/bin/env bash
# midi-capture.sh -- in headless Ardour 7, a note that reaches the plug-in on
# an audio track must start the loop at the note's own sample, for each
# format and engine period. Prints one line per case; exit 1 if one fails.
#
#   tools/ardour/midi-capture.sh [periods...]      (default 64 128 1024)
#
# Needs Debian's ardour (7.3). Ardour aborts now and then on its own (see
# export-crash.sh); a run that dies or hangs is tried again, up to ATTEMPTS (3) times.
# The logs stay in a temporary folder when a case fails or KEEP_LOGS is set.
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/ardour-env.sh"

# the loop starts at the frame the note was sent with
judge() { first_change_at note_frame "$1"; }
check_cases midi-capture.lua VORLMIDI "${NOTE:-96137}" "$@"
