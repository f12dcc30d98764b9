# ardour-report.sh -- sourced by the Ardour tests of the LV2's controls: runs
# tools/ardour/lv2-values.sh (with a session folder to re-open, if given)
# until it reports OK, up to ATTEMPTS (default 3) times, since Ardour aborts or
# hangs at start-up now and then; leaves the report in $report, removed on
# exit, and offers fail <reason>, which prints the report.
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

fail() { echo "FAIL: $*"; cat "$report"; exit 1; }

# run_report [session folder]
run_report() {
    local attempt
    for attempt in $(seq 1 "${ATTEMPTS:-3}"); do
        bash "$here/../../tools/ardour/lv2-values.sh" "$@" > "$report" 2>&1
        grep -qx "OK" "$report" && return 0
        echo "attempt $attempt gave no result"
    done
    return 1
}
