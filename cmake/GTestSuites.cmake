# One CTest entry per GoogleTest suite, not one per case: a program starts once
# for all the cases of a suite, and a suite with many cases is split into
# shards (GoogleTest's own sharding) that CTest runs side by side. A failing
# case is still named in the log: GoogleTest prints "[  FAILED  ] Suite.Case".
#
#   vtl_gtest_suites(target [CASES_PER_SHARD n] [SPLIT suite ...] [PROPERTIES prop value ...])
#
# SPLIT names suites whose every case takes long: each case is an entry.
#
# The suites are listed after each build of the program, as
# gtest_discover_tests does, by cmake/GTestSuitesScan.cmake.
set(VTL_GTEST_SUITES_SCAN ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesScan.cmake)

function(vtl_gtest_suites target)
    cmake_parse_arguments(ARG "" "CASES_PER_SHARD" "SPLIT;PROPERTIES" ${ARGN})
    if(NOT ARG_CASES_PER_SHARD)
        set(ARG_CASES_PER_SHARD 40)
    endif()
    string(REPLACE ";" "," split "${ARG_SPLIT}")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
        set(emulator "")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D "PROGRAM=$<TARGET_FILE:${target}>"
            -D "EMULATOR=${emulator}"
            -D "OUT=${list_file}"
            -D "CASES_PER_SHARD=${ARG_CASES_PER_SHARD}"
            -D "SPLIT=${split}"
            -P ${VTL_GTEST_SUITES_SCAN}
        BYPRODUCTS ${list_file}
        VERBATIM)
    # The properties are set when CTest reads the list; a program that was
    # not built yet shows as one failing entry.
    string(REPLACE ";" " " props "${ARG_PROPERTIES}")
    file(WRITE ${include_file}
        "set(VTL_SUITE_PROPERTIES ${props})\n"
        "if(EXISTS \"${list_file}\")\n"
        "  include(\"${list_file}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
