#!/usr/bin/env bash
# export-crash.sh -- how often does headless Ardour 7 die while exporting one
# session again and again, with nothing, a stock plug-in or this plug-in on
# the track? Prints one line per kind: runs, crashes, and the glibc messages.
#
#   tools/ardour/export-crash.sh [runs] [period] [kinds...]
#   e.g. tools/ardour/export-crash.sh 8 128 none stock vorl-lv2 vorl-vst3
#
# Needs Debian's ardour (7.3). The plug-ins come from the build (BUILD_DIR,
# default build); Ardour's configuration and caches go to a temporary folder.
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs="${1:-8}"
period="${2:-128}"
shift 2 2>/dev/null || shift $#
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(none stock vorl-lv2 vorl-vst3)
exports="${EXPORTS:-6}"
source "$here/ardour-env.sh"

for kind in "${kinds[@]}"; do
    crashes=0 ok=0 other=0 messages=""
    for n in $(seq 1 "$runs"); do
        dir="$work/$kind.$n"
        mkdir -p "$dir/out"
        VORL_ARDOUR_PERIOD="$period" timeout 600 ardour7-lua "$here/export-crash.lua" "$here" "$dir" "$kind" "$exports" \
            > "$dir/ardour.log" 2>&1 < /dev/null
        rc=$?
        if grep -q '^VORLCRASH-OK' "$dir/ardour.log"; then
            ok=$((ok + 1))
        elif [ "$rc" -ge 128 ] && [ "$rc" -ne 124 ]; then
            crashes=$((crashes + 1))
            done_exports="$(grep -c '^VORLCRASH-EXPORTED' "$dir/ardour.log")"
            glibc="$(grep -aoE '(double free|corrupted|free\(\)|malloc\(\)|munmap_chunk\(\))[^*]{0,40}' "$dir/ardour.log" | head -1)"
            messages="$messages; signal $((rc - 128)) after $done_exports exports${glibc:+ ($glibc)}"
        else
            other=$((other + 1))
            messages="$messages; rc $rc: $(grep -m1 '^VORLCRASH-FAIL' "$dir/ardour.log")"
        fi
    done
    echo "EXPORT-CRASH kind=$kind period=$period runs=$runs exports=$exports: completed $ok, crashed $crashes, failed $other${messages:+ [${messages#; }]}"
done
echo "logs: $work"
