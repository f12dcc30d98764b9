# parameter-count.sh -- sourced by the host tests that count the LV2's
# controls. parameter_count RENDERER prints how many parameters the plug-in
# has, from the renderer's --help, which lists one line per row of the
# parameter table: the tests then follow the table instead of a number
# written into each of them.
parameter_count() {
    local count
    count="$("$1" --help | sed -n '/^Parameters (/,$p' | grep -c '^  [a-zA-Z]')" || true
    [ "${count:-0}" -gt 0 ] || { echo "FAIL: no parameter list in '$1 --help'" >&2; return 1; }
    echo "$count"
}
