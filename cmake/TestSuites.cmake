# plandora_add_test_suites(<target> [TEST_PREFIX <prefix>] [TEST_FILTER <filter>]
#                          [EXTRA_ARGS <args>...] [CASE_TIMEOUT <s>] [CASE_COST <n>]
#                          [LABELS <labels>...] [CASE_PROCESS_SUITES <suites>...])
# One CTest test per GoogleTest suite of <target>, named "<prefix><suite> (<target>)", which runs that
# suite's cases in one process: most cases take less than the program's start-up, so a
# test per case spends its time starting programs. A failing case is still named in the
# test's output ("[  FAILED  ] Suite.Case"). The suites are listed after each build of
# <target>; the tests' names are collected in <target>_TESTS for the folder's own
# properties (RESOURCE_LOCK...). A suite's time-out is CASE_TIMEOUT for each of its cases (at
# most 25 minutes); its COST is CASE_COST (1 by default) for each case, so that in a fresh
# build, which has no times measured yet, the long suites start first. The cases of a suite in
# CASE_PROCESS_SUITES run one process each, named "<prefix><suite>.<case> (<target>)": cases that
# each start a window manager on the program's X server want a fresh session, as a user's is.
set(PLANDORA_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(plandora_add_test_suites target)
  cmake_parse_arguments(S "" "TEST_PREFIX;TEST_FILTER;CASE_TIMEOUT;CASE_COST" "EXTRA_ARGS;LABELS;CASE_PROCESS_SUITES" ${ARGN})
  # A list would split into several arguments of the command below.
  string(REPLACE ";" "," case_process_suites "${S_CASE_PROCESS_SUITES}")
  if(NOT S_CASE_TIMEOUT)
    set(S_CASE_TIMEOUT 300)
  endif()
  if(NOT S_CASE_COST)
    set(S_CASE_COST 1)
  endif()
  get_property(count TARGET ${target} PROPERTY PLANDORA_TEST_SUITE_LISTS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY PLANDORA_TEST_SUITE_LISTS ${count})
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites${count}.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND}
            -D "EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_LIST=${target}_TESTS"
            -D "PREFIX=${S_TEST_PREFIX}"
            -D "FILTER=${S_TEST_FILTER}"
            -D "EXTRA_ARGS=${S_EXTRA_ARGS}"
            -D "CASE_TIMEOUT=${S_CASE_TIMEOUT}"
            -D "CASE_COST=${S_CASE_COST}"
            -D "LABELS=${S_LABELS}"
            -D "CASE_PROCESS_SUITES=${case_process_suites}"
            -D "OUTPUT=${tests_file}"
            -P ${PLANDORA_TEST_SUITES_SCRIPT}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites${count}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
