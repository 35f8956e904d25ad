#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (without JUCE) and runs each for a
# bounded time.
#   tools/fuzz.sh [seconds per target, default 60]
# Exits non-zero when a target finds a crash, leak, hang or failed check.
set -euo pipefail
shopt -s nullglob

root=$(cd "$(dirname "$0")/.." && pwd)
out=${VTL_BUILD_DIR:-$root/build}/fuzz
seconds=${1:-60}
mkdir -p "$out"

common=(-std=c++20 -O1 -g -fno-sanitize-recover=undefined -I"$root/src")
cxx=(clang++)
command -v ccache > /dev/null && cxx=(ccache clang++)

# name | harness | sources: files, or folders standing for all their .cpp
# files | libraries. Sources go into an archive, so the link takes only the
# objects the harness reaches; a folder keeps the list valid as code moves.
targets=(
    "json|tests/fuzz/JsonFuzz.cpp|src/core/Json.cpp|"
    # The patch-file reader reaches the whole parameter registry.
    "patchfile|tests/fuzz/PatchFileFuzz.cpp|src/core src/mod src/osc src/fx src/flow src/sampler src/content \
        src/platform/Vdsp.cpp|-lfftw3f"
)

jobs=${VTL_FUZZ_JOBS:-$(nproc)}

for t in "${targets[@]}"; do
    IFS='|' read -r name harness list libs <<< "$t"
    echo "fuzz: building $name"
    sources=()
    for s in $list; do
        if [ -d "$root/$s" ]; then
            for f in "$root/$s"/*.cpp; do sources+=("${f#"$root"/}"); done
        else
            sources+=("$s")
        fi
    done
    objects="$out/obj-$name"
    rm -rf "$objects" "$out/lib$name.a"
    for s in "${sources[@]}"; do mkdir -p "$objects/$(dirname "$s")"; done
    (cd "$root" && printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} \
        "${cxx[@]}" "${common[@]}" -fsanitize=fuzzer-no-link,address,undefined -c {} -o "$objects/{}.o")
    # Quick append keeps members of the same file name from different folders.
    find "$objects" -name '*.o' -print0 | xargs -0 ar qcs "$out/lib$name.a"
    # shellcheck disable=SC2086 # $libs is a word list
    "${cxx[@]}" "${common[@]}" -fsanitize=fuzzer,address,undefined "$root/$harness" "$out/lib$name.a" $libs \
        -o "$out/${name}_fuzz"
    corpus="$out/corpus-$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "$root/tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
    echo "fuzz: running $name for $seconds s"
    (cd "$out" && "./${name}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}")
done
