#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (each from only the sources it
# needs, without JUCE) and runs each for a bounded time.
#   tools/fuzz.sh [seconds per target, default 60]
# Exits non-zero when a target finds a crash, leak, hang or failed check.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${VTL_BUILD_DIR:-$root/build}/fuzz
seconds=${1:-60}
mkdir -p "$out"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root/src")

# name | sources
targets=(
    "json|src/core/Json.cpp tests/fuzz/JsonFuzz.cpp"
)

for t in "${targets[@]}"; do
    name=${t%%|*}
    read -r -a sources <<< "${t#*|}"
    echo "fuzz: building $name"
    clang++ "${flags[@]}" "${sources[@]/#/$root/}" -o "$out/${name}_fuzz"
    corpus="$out/corpus-$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "$root/tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
    echo "fuzz: running $name for $seconds s"
    (cd "$out" && "./${name}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}")
done
