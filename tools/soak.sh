#!/usr/bin/env bash
# The long soak: random automation, notes and program changes for the given
# minutes, through the processor in process and through the LV2 bundle in
# lilv at the same time; each prints its blocks, heap at start, peak and end
# and its worst block, and fails when the heap does not come back.
#   tools/soak.sh [minutes, default 10]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
minutes=${1:-10}
cmake --build "$build" -j4 --target vtl_processor_soak vtl_lv2_soak
bundle=$(find "$build/src/app" -name Vantile_FX.lv2 -type d | head -n 1)

"$build/tests/host/vtl_processor_soak" --minutes "$minutes" &
inprocess=$!
status=0
"$build/tests/host/vtl_lv2_soak" "$bundle" http://vantile.audio/plugins/vantile-fx --minutes "$minutes" || status=1
wait "$inprocess" || status=1
exit $status
