# Sourced by scripts that build programs with clang outside the CMake build
# (sanitized, at -O1). Needs `root`; sets `cxx` and `common`.

# __FILE__ (in assert) relative to the tree, as the CMake build has it.
common=(-std=c++20 -O1 -g -fno-sanitize-recover=undefined -fmacro-prefix-map="$root/"= -I"$root/src")
cxx=(clang++)
# The CMake build's ccache settings: paths inside the tree are hashed relative
# to it (another clone hits the same cache), and the framework's build-date
# macros do not defeat the cache.
command -v ccache > /dev/null \
    && cxx=(env CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros ccache clang++)

# Expands a list of sources (files, or folders standing for all their .cpp
# files) into the array `sources`, relative to root.
expand_sources()
{
    sources=()
    local s f
    for s in "$@"; do
        if [ -d "$root/$s" ]; then
            for f in "$root/$s"/*.cpp; do sources+=("${f#"$root"/}"); done
        else
            sources+=("$s")
        fi
    done
}

# archive <archive> <object folder> <jobs> <compile flags...> -- <sources...>
# Compiles the sources in parallel into a static archive, so a link takes only
# the objects a program reaches.
archive()
{
    local lib=$1 objects=$2 jobs=$3
    shift 3
    local flags=()
    while [ "$1" != -- ]; do flags+=("$1"); shift; done
    shift
    rm -rf "$objects" "$lib"
    local s
    for s in "$@"; do mkdir -p "$objects/$(dirname "$s")"; done
    (cd "$root" && printf '%s\n' "$@" | xargs -P "$jobs" -I{} "${cxx[@]}" "${flags[@]}" -c {} -o "$objects/{}.o")
    # Quick append keeps members of the same file name from different folders.
    find "$objects" -name '*.o' -print0 | xargs -0 ar qcs "$lib"
}

# unity_batches <folder> <size> <sources...>
# Writes one file per `size` sources of the same folder that includes them (as
# the CMake build's unity batches do: names at file scope differ within a
# layer), and sets `sources` to those files.
unity_batches()
{
    local folder=$1 size=$2
    shift 2
    rm -rf "$folder"
    mkdir -p "$folder"
    local s dir last="" n=0 count=0 file=""
    sources=()
    for s in "$@"; do
        dir=$(dirname "$s")
        if [ "$dir" != "$last" ] || [ "$count" -eq "$size" ]; then
            file="$folder/unity_$n.cpp"
            sources+=("$file")
            n=$((n + 1))
            count=0
            last=$dir
        fi
        echo "#include \"$s\"" >> "$file"
        count=$((count + 1))
    done
}

# The system's layers below the plug-in, which the fuzz targets and the
# catalogue check all link: compiled once per build folder with the sanitizers
# both use, into `$shared_lib`. Reused while no file under src/ is newer and the
# flags are the same; a lock lets both scripts ask for it at once.
shared_layers=(src/core src/patch src/mod src/osc src/fx src/flow src/sampler src/content src/factory src/presets
    src/platform/Vdsp.cpp src/platform/ProgramRun.cpp src/platform/ThisBinary.cpp src/platform/Clock.cpp
    src/platform/ZeroedBlock.cpp)
sanitize=(-fsanitize=fuzzer-no-link,address,undefined)

# shared_archive <folder> <jobs>
shared_archive()
{
    local folder=$1 jobs=$2
    shared_lib="$folder/libsrc.a"
    mkdir -p "$folder"
    (
        flock 9
        local stamp="$folder/flags" want
        want="${cxx[*]} ${common[*]} ${sanitize[*]} unity 8"
        if [ -f "$shared_lib" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] \
            && [ -z "$(find "$root/src" -newer "$shared_lib" -print -quit)" ]; then
            exit 0
        fi
        echo "clang: building the shared sanitized archive"
        expand_sources "${shared_layers[@]}"
        unity_batches "$folder/unity" 8 "${sources[@]}"
        archive "$shared_lib" "$folder/obj" "$jobs" "${common[@]}" -I"$root" "${sanitize[@]}" -- "${sources[@]}"
        printf '%s' "$want" > "$stamp"
    ) 9> "$folder.lock"
}
