#!/usr/bin/env bash
# Times CI as a new machine runs it: a fresh clone of the committed HEAD in a
# temporary folder, `CI=true bash .ci/run` on the given cores, and the wall time
# of the build and of the tests.
#   tools/ci_time.sh [--warm] [--cores LIST] [--no-cache]
#     --warm        keep the compiler cache (default: an empty one in the temporary
#                   folder, as a new machine has: repeated compiles within the run hit it)
#     --no-cache    no compiler cache at all (CCACHE_DISABLE=1)
#     --cores LIST  the cores to confine it to, as taskset takes them (default 0,1)
# The whole log stays in the clone's folder, whose path is printed at the end.
set -euo pipefail

cold=1
cores=0,1
while [ $# -gt 0 ]; do
    case "$1" in
        --warm) cold=0 ;;
        --no-cache) cold=2 ;;
        --cores) cores=$2; shift ;;
        *) echo "usage: $0 [--warm] [--cores LIST] [--no-cache]" >&2; exit 2 ;;
    esac
    shift
done

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vtl-ci-time.XXXXXX)
git clone -q "$root" "$work/src"
# CI keeps shared/ beside the clone.
[ -d "$root/../shared" ] && ln -s "$(cd "$root/../shared" && pwd)" "$work/shared"
cd "$work/src"

env=(CI=true)
[ "$cold" = 1 ] && env+=(CCACHE_DIR="$work/ccache")
[ "$cold" = 2 ] && env+=(CCACHE_DISABLE=1)
log="$work/ci.log"
start=$(date +%s)
status=0
env "${env[@]}" taskset -c "$cores" bash .ci/run </dev/null >"$log" 2>&1 || status=$?
end=$(date +%s)

# dev.sh prints when the build is done and the tests start.
tests_at=$(sed -n 's/^Tests start at \([0-9]*\)$/\1/p' "$log" | tail -n 1)
[ -n "$tests_at" ] || tests_at=$end
build_s=$(( tests_at - start ))
summary=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1 || true)
echo "commit $(git rev-parse --short HEAD), cores $cores, cache $(case $cold in 0) echo warm ;; 1) echo empty ;; *) echo none ;; esac)"
echo "build ${build_s} s, tests $(( end - start - build_s )) s, whole $(( end - start )) s, exit $status"
echo "$summary"
echo "log: $log"
exit "$status"
