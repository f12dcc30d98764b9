#!/usr/bin/env bash
# The program that draws docs/editor-<state>.png: into a fresh folder it must
# write one 760 x 700 PNG per state it names, no two of them alike.
# Usage: state_pictures_test.sh <path to vorl_editor_states_png>
set -euo pipefail

program="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

"$program" "$out" >"$out/written.txt"

fail() {
    echo "FAIL: $*"
    exit 1
}

mapfile -t files <"$out/written.txt"
[ "${#files[@]}" -gt 0 ] || fail "no picture written"

for file in "${files[@]}"; do
    case "$(basename "$file")" in
    editor-*.png) ;;
    *) fail "unexpected name $file" ;;
    esac
    [ "$(dirname "$file")" = "$out" ] || fail "$file is not in $out"
    # The PNG signature, then the IHDR chunk's width and height (big-endian).
    [ "$(od -An -tx1 -N8 "$file" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$file is not a PNG"
    size="$(od -An -tu1 -j16 -N8 "$file" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')"
    [ "$size" = "760x700" ] || fail "$file is $size, not 760x700"
done

for ((i = 0; i < ${#files[@]}; ++i)); do
    for ((j = i + 1; j < ${#files[@]}; ++j)); do
        if cmp -s "${files[i]}" "${files[j]}"; then
            fail "${files[i]} and ${files[j]} are the same picture"
        fi
    done
done
echo "ok: ${#files[@]} pictures"
