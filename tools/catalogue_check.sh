#!/usr/bin/env bash
# The factory catalogue plans and builds alike in every process and build:
# the dump program of the CMake build, run twice, and the same program built
# with clang at -O1 with sanitizers (as tools/fuzz.sh builds its targets)
# print the same text.
#   tools/catalogue_check.sh <vtl_catalogue_dump of the CMake build>
set -euo pipefail
shopt -s nullglob

root=$(cd "$(dirname "$0")/.." && pwd)
dump=$1
out=${VTL_BUILD_DIR:-$root/build}/catalogue-check
mkdir -p "$out"

# shellcheck source=tools/clang_build.sh
source "$root/tools/clang_build.sh"

"$dump" > "$out/first.txt"
"$dump" > "$out/second.txt"
cmp "$out/first.txt" "$out/second.txt"
[ "$(wc -l < "$out/first.txt")" -eq 725 ] || { echo "catalogue_check: expected 725 presets" >&2; exit 1; }

# The clang build links the archive the fuzz targets link.
shared_archive "${VTL_BUILD_DIR:-$root/build}/clang-sanitized" "${VTL_FUZZ_JOBS:-$(nproc)}"
"${cxx[@]}" "${common[@]}" "${sanitize[@]}" "$root/tools/CatalogueDump.cpp" "$shared_lib" -lfftw3f \
    -o "$out/catalogue_dump"
ASAN_OPTIONS=detect_leaks=0 "$out/catalogue_dump" > "$out/clang.txt"
if ! cmp "$out/first.txt" "$out/clang.txt"; then
    diff "$out/first.txt" "$out/clang.txt" | head -20 >&2
    exit 1
fi
echo "catalogue_check: $(wc -l < "$out/first.txt") presets alike in two processes and two builds"
