#!/usr/bin/env bash
# Developer entry point.
#   tools/dev.sh run    install what is missing, build, start the standalone Vantile
#   tools/dev.sh test   install what is missing, build, run every test (heavy
#                       sweeps, fuzzing and benchmarks in their short mode;
#                       VTL_FULL=1 tools/dev.sh test runs them in full)
#   tools/dev.sh build  install what is missing and build
set -euo pipefail

mode=${1:-}
case "$mode" in run|test|build) ;; *) echo "usage: $0 run|test|build" >&2; exit 2 ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
jobs=$(nproc)

packages=(
    build-essential cmake ninja-build pkg-config ccache python3 git clang-format
    juce-modules-source libfftw3-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    googletest libgtest-dev libbenchmark-dev
    lv2-dev sordi lilv-utils liblilv-dev
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
    clang libclang-rt-14-dev locales
    timgm6mb-soundfont libfluidsynth-dev libebur128-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests check number formatting under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# CI builds (CI=true) treat warnings in the project's own sources as errors.
werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTL_WERROR=$werror
cmake --build "$build" -j "$jobs"

case "$mode" in
    run)
        exec "$build/src/app/Vantile_artefacts/Release/Standalone/Vantile"
        ;;
    test)
        cd "$build"
        echo "Tests start at $(date +%s)"
        # One virtual display for every test that opens a window. It does not
        # reset when its last client leaves: a reset clears the screen and
        # compiles the keymap again, and every plug-in instance a lilv host
        # test makes and frees is a client of its own.
        xvfb-run -a -s "-screen 0 2880x2400x24 -noreset" ctest -j "$jobs" --output-on-failure --timeout 1200
        ;;
esac
