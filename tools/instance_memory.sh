#!/bin/sh
# Prints the heap per instance of both builds at 48 and 96 kHz: the effect
# through its LV2 bundle in lilv and in process, the instrument in process.
# Usage: tools/instance_memory.sh [build folder] [instances]
set -e
build=${1:-build}
count=${2:-8}
tool="$build/tools/vtl_instance_memory"
bundle="$build/src/app/VantileFX_artefacts/LV2/Vantile_FX.lv2"
uri=http://vantile.audio/plugins/vantile-fx
for rate in 48000 96000; do
    "$tool"_lv2 "$bundle" "$uri" --rate "$rate" --count "$count"
    "$tool" --fx --rate "$rate" --count "$count"
    "$tool" --rate "$rate" --count "$count"
done
