#!/usr/bin/env bash
# Golden renders (tests/plugin/GoldenRenderTest.cpp): builds the plug-in test
# program and compares every case's render with its stored fingerprint; with
# --rewrite it renders them again, rewrites the fingerprints in
# tests/plugin/data/golden/ and prints each case's largest change.
#   tools/golden.sh [--rewrite]
# The build folder is $VTL_BUILD_DIR, build/ by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
case "${1:-}" in
--rewrite) rewrite=1 ;;
"") rewrite=0 ;;
*)
    echo "usage: tools/golden.sh [--rewrite]" >&2
    exit 2
    ;;
esac
cmake --build "$build" --target vtl_tests_plugin
VTL_GOLDEN_REWRITE=$rewrite "$build/tests/vtl_tests_plugin" --gtest_filter='*GoldenRender*' --gtest_brief=1
if [ "$rewrite" = 1 ]; then
    git -C "$root" status --short -- tests/plugin/data/golden
fi
