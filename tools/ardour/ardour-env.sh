# ardour-env.sh -- sourced by the headless Ardour checks: a private Ardour
# configuration and cache in $work, the export preset, and the built plug-ins
# (VORL_ARTEFACTS, or those of BUILD_DIR, default build) as the only copies
# Ardour sees.
root="$(cd "$here/../.." && pwd)"
artefacts="${VORL_ARTEFACTS:-${BUILD_DIR:-$root/build}/TessarayVORL_artefacts/Release}"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian package ardour)" >&2; exit 3; }
work="$(mktemp -d /tmp/vorl-ardour.XXXXXX)"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME"
cp "$here/export-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
# Copied with their times: Ardour takes a VST3 scan made in the second the
# file changed for stale.
mkdir -p "$work/lv2" "$work/vst3"
cp -rp "$artefacts/LV2/Tessaray VORL.lv2" "$work/lv2/" 2>/dev/null
cp -rp "$artefacts/VST3/Tessaray VORL.vst3" "$work/vst3/" 2>/dev/null
export LV2_PATH="$work/lv2:/usr/lib/ardour7/LV2:/usr/lib/lv2" VST3_PATH="$work/vst3"
if [ -d "$work/vst3/Tessaray VORL.vst3" ]; then
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f \
        "$work/vst3/Tessaray VORL.vst3" > "$work/vst3-scan.log" 2>&1 < /dev/null
fi

# run_case <script> <prefix> <dir> <period> [args...]: runs one check script
# in Ardour with the engine at <period> frames until it reports its
# <prefix>-RESULT line, and prints that line, or why there is none. A run that
# Ardour aborted (its own heap faults) or that hung (no result within
# CASE_SECONDS, default 90: a normal run takes 5 to 15 s, so one stuck
# start-up costs a minute and a half, not the test's whole budget) is tried
# again, up to ATTEMPTS (default 3) times. A wrong result or an error is not.
run_case() {
    local script="$1" prefix="$2" dir="$3" period="$4" n rc result="no result"
    shift 4
    for n in $(seq 1 "${ATTEMPTS:-3}"); do
        mkdir -p "$dir.$n/out"
        VORL_ARDOUR_PERIOD="$period" timeout -k 10 "${CASE_SECONDS:-90}" \
            ardour7-lua "$here/$script" "$here" "$dir.$n" "$@" > "$dir.$n/ardour.log" 2>&1 < /dev/null
        rc=$?
        if result="$(grep -m1 "^$prefix-RESULT" "$dir.$n/ardour.log")"; then
            echo "${result#"$prefix"-RESULT }"
            return 0
        fi
        if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
            result="no result within ${CASE_SECONDS:-90} s (attempt $n)"
        else
            result="rc $rc: $(grep -m1 "^$prefix-FAIL" "$dir.$n/ardour.log")"
        fi
        echo "attempt $n of $script at period $period: $result" >&2
        { [ "$rc" -eq 124 ] || [ "$rc" -ge 128 ]; } || break
    done
    echo "$result"
    return 1
}

# finish <failed>: keeps the logs of a failed run (or with KEEP_LOGS set).
finish() {
    if [ "$1" -eq 0 ] && [ -z "${KEEP_LOGS:-}" ]; then
        rm -rf "$work"
    else
        echo "logs: $work"
    fi
    exit "$1"
}

# first_change_at <key> <result>: the two exports first differ at the frame
# that <key> names in <result> (the note's own frame, or the beat after it).
first_change_at() {
    local frame
    frame="$(sed -n "s/.*$1=\([0-9-]*\).*/\1/p" <<< "$2")"
    [ -n "$frame" ] && [[ "$2" == *"first_change=$frame" ]]
}

# check_cases <script> <prefix> <argument> [periods...]: runs <script> with
# <argument> for each format at each period (default 64, 128 and 1024), the
# track's probes in place; prints PASS or FAIL with the result of each case as
# the caller's `judge <result>` decides, and exits 1 if one fails.
check_cases() {
    local script="$1" prefix="$2" argument="$3" kind period result failed=0
    shift 3
    local periods=("$@")
    [ ${#periods[@]} -gt 0 ] || periods=(64 128 1024)
    cp "$here/vorl-signal-probe.lua" "$here/vorl-note-probe.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
    for kind in vorl-lv2 vorl-vst3; do
        for period in "${periods[@]}"; do
            result="$(run_case "$script" "$prefix" "$work/$kind.$period" "$period" "$kind" "$argument")"
            if judge "$result"; then
                echo "PASS $kind period $period: $result"
            else
                echo "FAIL $kind period $period: $result"
                failed=1
            fi
        done
    done
    finish "$failed"
}
