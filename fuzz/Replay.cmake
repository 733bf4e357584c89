# jotflare_fuzz_replay(TEST FOLDER SOURCES... LIBRARIES...): the ctest test TEST, which feeds the
# committed corpus fuzz/corpus/FOLDER through the entry of the fuzz target in fuzz/FOLDER without
# libFuzzer. SOURCES are that target's files, relative to its folder; the replay main is shared.
include_guard(GLOBAL)

function(jotflare_fuzz_replay test folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
    set(executable ${folder}_fuzz_replay)
    list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/fuzz/${folder}/)
    add_executable(${executable} ${PROJECT_SOURCE_DIR}/fuzz/Replay.cpp ${arg_SOURCES})
    target_include_directories(${executable} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${executable} PRIVATE ${arg_LIBRARIES})
    add_test(NAME ${test} COMMAND ${executable} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${folder})
    set_tests_properties(${test} PROPERTIES LABELS unit)
endfunction()
