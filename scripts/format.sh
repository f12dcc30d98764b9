#!/usr/bin/env bash
# Formats every C++ source in the repository with the checked-in
# .clang-format; with --check, changes nothing and fails, naming the files,
# when any file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    unformatted=()
    for f in "${files[@]}"; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if ((${#unformatted[@]})); then
        echo "Not formatted (run bash scripts/format.sh):"
        printf '  %s\n' "${unformatted[@]}"
        exit 1
    fi
    echo "format: ${#files[@]} files formatted"
else
    clang-format -i "${files[@]}"
fi
