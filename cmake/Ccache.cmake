# Use ccache when it is installed. Paths inside the tree are rewritten relative
# to the source folder, so a clone in another folder hits the same cache.
find_program(VTL_CCACHE ccache)
if(VTL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros,pch_defines
        ${VTL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
