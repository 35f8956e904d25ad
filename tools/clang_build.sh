# Sourced by scripts that build programs with clang outside the CMake build
# (sanitized, at -O1). Needs `root`; sets `cxx` and `common`.

common=(-std=c++20 -O1 -g -fno-sanitize-recover=undefined -I"$root/src")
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
