#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it.
#   tools/check_format.sh        check, listing the files that differ
#   tools/check_format.sh --fix  reformat them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run 2>&1 \
    | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    printf 'not formatted: %s\n' $bad
    echo "run tools/check_format.sh --fix"
    exit 1
fi
echo "${#files[@]} files formatted"
