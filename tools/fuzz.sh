#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# A target is built without JUCE unless it names juce_core, or juce_audio
# (juce_core with the audio basics and audio formats modules, which read
# through the system's FLAC and Vorbis libraries).
#   tools/fuzz.sh [--list | --prepare | --only NAME] [seconds per target, default 60]
#     --list       print the targets' names, one a line
#     --prepare    only build what every target links (the sanitized archive
#                  of the layers and the framework's modules), then exit
#     --only NAME  build and run one target (json, patchfile, state, zip,
#                  cardfile, soundfont, audiofile, lv2input)
# Exits non-zero when a target finds a crash, leak, hang or failed check.
set -euo pipefail
shopt -s nullglob

root=$(cd "$(dirname "$0")/.." && pwd)
out=${VTL_BUILD_DIR:-$root/build}/fuzz
prepare=0
only=""
list_only=0
case "${1:-}" in
    --list) list_only=1; shift ;;
    --prepare) prepare=1; shift ;;
    --only) only=$2; shift 2 ;;
esac
seconds=${1:-60}
mkdir -p "$out"

# shellcheck source=tools/clang_build.sh
source "$root/tools/clang_build.sh"

juce_modules=/usr/share/juce/modules
juce_flags=(-I"$juce_modules" -DNDEBUG=1 -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1
    -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_USE_CURL=0 -DJUCE_WEB_BROWSER=0 -DJUCE_DISPLAY_SPLASH_SCREEN=0
    -DJUCE_REPORT_APP_USAGE=0 -DJUCE_STRICT_REFCOUNTEDPOINTER=1)
juce_audio_flags=(-DJUCE_MODULE_AVAILABLE_juce_audio_basics=1 -DJUCE_MODULE_AVAILABLE_juce_audio_formats=1)
juce_core_object="$out/juce_core.o"
juce_audio_objects=("$out/juce_audio_basics.o" "$out/juce_audio_formats.o")

# Compiles juce_core and the audio modules with the targets' sanitizers, once
# per build folder: reused while the flags are the same (a lock lets the
# targets' runs ask for them at once).
build_juce()
{
    (
        flock 9
        local stamp="$out/juce.flags" want m
        want="${cxx[*]} ${common[*]} ${juce_flags[*]} ${juce_audio_flags[*]} ${sanitize[*]}"
        if [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
            exit 0
        fi
        echo "fuzz: building juce_core, juce_audio_basics and juce_audio_formats"
        "${cxx[@]}" "${common[@]}" "${juce_flags[@]}" "${sanitize[@]}" \
            -c "$juce_modules/juce_core/juce_core.cpp" -o "$juce_core_object" &
        for m in juce_audio_basics juce_audio_formats; do
            "${cxx[@]}" "${common[@]}" "${juce_flags[@]}" "${juce_audio_flags[@]}" \
                "${sanitize[@]}" -c "$juce_modules/$m/$m.cpp" -o "$out/$m.o" &
        done
        wait
        printf '%s' "$want" > "$stamp"
    ) 9> "$out/juce.lock"
}

# name | harness | sources of its own beside the shared archive (files, or
# folders standing for all their .cpp files) | libraries | juce_core,
# juce_audio or nothing. The link takes only the objects the harness reaches.
targets=(
    "json|tests/fuzz/JsonFuzz.cpp||-lfftw3f"
    # The patch-file reader reaches the whole parameter registry.
    "patchfile|tests/fuzz/PatchFileFuzz.cpp||-lfftw3f"
    # The saved plug-in state reader: the patch-file reader and JUCE's XML parser.
    "state|tests/fuzz/StateFuzz.cpp|src/plugin/SavedStateRead.cpp|-lfftw3f|juce_core"
    # Preset import from an archive: the preset library and its file helpers.
    "zip|tests/fuzz/ZipFuzz.cpp|src/platform/UserFolders.cpp src/plugin/PresetLibrary.cpp src/plugin/PresetExchange.cpp \
        src/plugin/PresetBackups.cpp src/plugin/SafeFiles.cpp src/plugin/AppSettings.cpp|-lfftw3f|juce_core"
    # Card preset files and the settings file's dice settings.
    "cardfile|tests/fuzz/CardFileFuzz.cpp||-lfftw3f"
    # The SoundFont reader: preset listing and import.
    "soundfont|tests/fuzz/SoundFontFuzz.cpp||-lfftw3f"
    # User audio files: the container check and the decoding of WAV and AIFF
    # files in process, the loader with the decoder program (copied from the
    # build folder beside the target), wavetable import and impulse-response
    # scaling.
    "audiofile|tests/fuzz/AudioFileFuzz.cpp|src/plugin/UserSample.cpp src/plugin/UserAudioBudget.cpp \
        src/platform/AudioFileCheck.cpp src/platform/PcmFrames.cpp src/platform/AudioDecode.cpp|\
        -lfftw3f -lFLAC -lvorbisenc -lvorbisfile -lvorbis -logg|juce_audio"
    # The check of the LV2 control input before the entry point and the
    # framework's wrapper walk it, and the MIDI taken out of it.
    "lv2input|tests/fuzz/Lv2InputFuzz.cpp|src/app/Lv2InputCheck.cpp src/app/Lv2Midi.cpp src/plugin/MidiIntake.cpp||"
)

if [ "$list_only" = 1 ]; then
    for t in "${targets[@]}"; do echo "${t%%|*}"; done
    exit 0
fi

jobs=${VTL_FUZZ_JOBS:-$(nproc)}
shared_archive "${VTL_BUILD_DIR:-$root/build}/clang-sanitized" "$jobs"
if [ "$prepare" = 1 ]; then
    build_juce
    exit 0
fi

found=0
for t in "${targets[@]}"; do
    IFS='|' read -r name harness list libs modules <<< "$t"
    [ -z "$only" ] || [ "$only" = "$name" ] || continue
    found=1
    flags=("${common[@]}")
    extra=()
    if [ "$modules" = juce_core ]; then
        build_juce
        flags+=("${juce_flags[@]}")
        extra=("$juce_core_object" -lpthread -ldl -lz)
    elif [ "$modules" = juce_audio ]; then
        build_juce
        flags+=("${juce_flags[@]}" "${juce_audio_flags[@]}")
        extra=("${juce_audio_objects[@]}" "$juce_core_object" -lpthread -ldl -lz)
    elif [ -n "$modules" ]; then
        echo "fuzz: $name: unknown module list '$modules'" >&2
        exit 2
    fi
    echo "fuzz: building $name"
    own=()
    if [ -n "$list" ]; then
        # shellcheck disable=SC2086 # $list is a word list
        expand_sources $list
        archive "$out/lib$name.a" "$out/obj-$name" "$jobs" "${flags[@]}" "${sanitize[@]}" -- "${sources[@]}"
        own=("$out/lib$name.a")
    fi
    # shellcheck disable=SC2086 # $libs is a word list
    "${cxx[@]}" "${flags[@]}" -fsanitize=fuzzer,address,undefined "$root/$harness" "${own[@]}" "$shared_lib" $libs \
        "${extra[@]}" -o "$out/${name}_fuzz"
    if [ "$name" = audiofile ] && [ -x "${VTL_BUILD_DIR:-$root/build}/src/vantile-decoder" ]; then
        cp -f "${VTL_BUILD_DIR:-$root/build}/src/vantile-decoder" "$out/"
    fi
    corpus="$out/corpus-$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "$root/tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
    echo "fuzz: running $name for $seconds s"
    (cd "$out" && "./${name}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}")
done
if [ "$found" = 0 ]; then
    echo "fuzz: no target named '$only'" >&2
    exit 2
fi
