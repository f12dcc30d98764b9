#!/usr/bin/env bash
# The Ardour checks' retry rule, with a stand-in for ardour7-lua: a run that
# hangs or aborts is tried again, a run that reports a failure is not, and a
# hang costs CASE_SECONDS, not the test's whole budget.
set -u -o pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
fake="$(mktemp -d /tmp/vorl-ardour-fake.XXXXXX)"
trap 'rm -rf "$fake"' EXIT

# The stand-in plays the script named by $FAKE_PLAN, one word per attempt:
# hang, abort, fail or ok.
cat > "$fake/ardour7-lua" <<'SH'
#!/usr/bin/env bash
count_file="$FAKE_DIR/count"
n=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$count_file"
read -r -a plan <<< "$FAKE_PLAN"
case "${plan[$((n - 1))]:-ok}" in
    hang) exec sleep 600 ;;
    abort) kill -ABRT $$ ;;
    fail) echo "T-FAIL wrong frame"; exit 0 ;;
    ok) echo "T-RESULT fine"; exit 0 ;;
esac
SH
chmod +x "$fake/ardour7-lua"
export PATH="$fake:$PATH" FAKE_DIR="$fake" VORL_ARTEFACTS="$fake/none"

failed=0
# plan | attempts allowed | expected output | expected runs
cases=(
    "hang ok|3|fine|2"
    "abort hang ok|3|fine|3"
    "hang hang hang|3|no result within 2 s (attempt 3)|3"
    "fail ok|3|rc 0: T-FAIL wrong frame|1"
    "ok|3|fine|1"
)
for c in "${cases[@]}"; do
    IFS='|' read -r plan attempts expected runs <<< "$c"
    rm -f "$fake/count"
    start=$SECONDS
    got="$(
        export FAKE_PLAN="$plan"
        here="$root/tools/ardour"
        # shellcheck source=/dev/null
        source "$root/tools/ardour/ardour-env.sh"
        ATTEMPTS="$attempts" CASE_SECONDS=2 run_case fake.lua T "$work/case" 128 2>/dev/null
        rm -rf "$work"
    )"
    took=$((SECONDS - start))
    ran="$(cat "$fake/count")"
    if [ "$got" != "$expected" ] || [ "$ran" != "$runs" ] || [ "$took" -gt 40 ]; then
        echo "FAIL plan '$plan': got '$got' after $ran runs in ${took}s, expected '$expected' after $runs runs"
        failed=1
    else
        echo "ok   plan '$plan': '$got' after $ran runs in ${took}s"
    fi
done
exit "$failed"
