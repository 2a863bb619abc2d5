# Run after a test program is built (see TestSuites.cmake): asks the program for its
# suites and writes a CTest file with one test per suite into OUTPUT.
set(filter)
if(FILTER)
  set(filter "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests ${filter}
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT 60
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# A suite line ends in "." (a typed suite adds "  # TypeParam = ..."); its cases are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
    set(names_${suite})
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
    list(APPEND names_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script)
string(REPLACE "," ";" case_process_suites "${CASE_PROCESS_SUITES}")
# Programs may share a suite's name (a test and its peer test): the program's name tells them apart.
get_filename_component(program "${EXECUTABLE}" NAME)
# One test running the cases `filter` selects, `cases` of them.
function(add_one name filter cases)
  math(EXPR timeout "${CASE_TIMEOUT} * ${cases}")
  math(EXPR cost "${CASE_COST} * ${cases}")
  if(timeout GREATER 1500)
    set(timeout 1500)
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==]")
  foreach(arg IN LISTS EXTRA_ARGS)
    string(APPEND script " [==[${arg}]==]")
  endforeach()
  string(APPEND script ")\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT ${timeout} COST ${cost} LABELS [==[${LABELS}]==])\n"
    "list(APPEND ${TEST_LIST} [==[${name}]==])\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
foreach(suite IN LISTS suites)
  list(FIND case_process_suites "${suite}" apart)
  if(apart GREATER -1)
    foreach(case IN LISTS names_${suite})
      add_one("${PREFIX}${suite}.${case} (${program})" "${suite}.${case}" 1)
    endforeach()
  else()
    add_one("${PREFIX}${suite} (${program})" "${suite}.*" ${cases_${suite}})
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
