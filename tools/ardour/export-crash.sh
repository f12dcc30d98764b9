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
root="$(cd "$here/../.." && pwd)"
runs="${1:-8}"
period="${2:-128}"
shift 2 2>/dev/null || shift $#
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(none stock vorl-lv2 vorl-vst3)
exports="${EXPORTS:-6}"
artefacts="${BUILD_DIR:-$root/build}/TessarayVORL_artefacts/Release"

command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian package ardour)" >&2; exit 3; }
work="$(mktemp -d /tmp/export-crash.XXXXXX)"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME"
cp "$here/export-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
# Only the built plug-ins, not an installed copy; copied with their times, as
# Ardour takes a VST3 scan made in the second the file changed for stale.
mkdir -p "$work/lv2" "$work/vst3"
cp -rp "$artefacts/LV2/Tessaray VORL.lv2" "$work/lv2/" 2>/dev/null
cp -rp "$artefacts/VST3/Tessaray VORL.vst3" "$work/vst3/" 2>/dev/null
export LV2_PATH="$work/lv2:/usr/lib/ardour7/LV2:/usr/lib/lv2" VST3_PATH="$work/vst3"
if [[ " ${kinds[*]} " == *" vorl-vst3 "* ]]; then
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f \
        "$work/vst3/Tessaray VORL.vst3" > "$work/vst3-scan.log" 2>&1 < /dev/null
fi

for kind in "${kinds[@]}"; do
    crashes=0 ok=0 other=0 messages=""
    for n in $(seq 1 "$runs"); do
        dir="$work/$kind.$n"
        mkdir -p "$dir/out"
        VORLCRASH_BUFSIZE="$period" timeout 600 ardour7-lua "$here/export-crash.lua" "$dir" "$kind" "$exports" \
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
