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
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(script)
# Programs may share a suite's name (a test and its peer test): the program's name tells them apart.
get_filename_component(program "${EXECUTABLE}" NAME)
foreach(suite IN LISTS suites)
  set(name "${PREFIX}${suite} (${program})")
  math(EXPR timeout "${CASE_TIMEOUT} * ${cases_${suite}}")
  math(EXPR cost "${CASE_COST} * ${cases_${suite}}")
  if(timeout GREATER 1500)
    set(timeout 1500)
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==]")
  foreach(arg IN LISTS EXTRA_ARGS)
    string(APPEND script " [==[${arg}]==]")
  endforeach()
  string(APPEND script ")\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT ${timeout} COST ${cost} LABELS [==[${LABELS}]==])\n"
    "list(APPEND ${TEST_LIST} [==[${name}]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
