# Lists a GoogleTest program's suites and writes one add_test per suite or
# shard of a suite (see GTestSuites.cmake).
# Arguments: -DPROGRAM= -DEMULATOR= -DOUT= -DCASES_PER_SHARD= -DSPLIT=suite,suite
cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status})")
endif()

# Suite lines start in the first column ("Suite." or "Inst/Suite.  # TypeParam = ..."),
# case lines are indented.
# Brackets and semicolons (in parameter comments) would bend CMake's lists.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
        set(live_${suite} 0)
    elseif(line MATCHES "^  ([^ ]+)" AND suite)
        math(EXPR count_${suite} "${count_${suite}} + 1")
        if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
            set(live_${suite} 1)
        endif()
    endif()
endforeach()

string(REPLACE "," ";" split "${SPLIT}")
set(text "")
foreach(suite IN LISTS suites)
    if(NOT live_${suite})
        continue()
    endif()
    math(EXPR shards "(${count_${suite}} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
    # CTest starts the entries of highest cost first; a fresh build folder has
    # no timings yet, so the long suites' cases are marked, lest they start last.
    set(cost "")
    if(suite IN_LIST split)
        set(shards ${count_${suite}})
        set(cost " COST 100")
    endif()
    set(command "")
    foreach(word IN LISTS EMULATOR)
        string(APPEND command "[==[${word}]==] ")
    endforeach()
    string(APPEND command "[==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==]")
    if(shards LESS_EQUAL 1)
        string(APPEND text
            "add_test([==[${suite}]==] ${command})\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES \${VTL_SUITE_PROPERTIES}${cost})\n")
    else()
        math(EXPR last "${shards} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            set(name "${suite} ${number}/${shards}")
            string(APPEND text
                "add_test([==[${name}]==] ${command})\n"
                "set_tests_properties([==[${name}]==] PROPERTIES \${VTL_SUITE_PROPERTIES}${cost}\n"
                "    ENVIRONMENT \"GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}\")\n")
        endforeach()
    endif()
endforeach()
file(WRITE "${OUT}" "${text}")
