# Lists the checks' tests for ctest, each a process of its own, as
# GoogleTest's discovery would, but without the pattern over a test's output
# that it sets to mark a test skipped: the copy's process prints there too,
# and a check that did not run is not a pass. Run once the checks are built:
#   cmake -DEMULATOR=WORDS -DCHECKS=PATH -DFILTER=F -DTIMEOUT=S -DDIRECTORY=D -DLIST=FILE -P list_checks.cmake
execute_process(COMMAND ${EMULATOR} ${CHECKS} --gtest_list_tests --gtest_filter=${FILTER}
                        --gtest_output=json:${LIST}.json
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CHECKS} cannot list its tests: ${status}")
endif()
file(READ ${LIST}.json listing)
set(command "")
foreach(word IN LISTS EMULATOR CHECKS)
  string(APPEND command " [==[${word}]==]")
endforeach()
set(tests "")
string(JSON suites LENGTH "${listing}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(suite RANGE ${last_suite})
  string(JSON suite_name GET "${listing}" testsuites ${suite} name)
  string(JSON cases LENGTH "${listing}" testsuites ${suite} testsuite)
  math(EXPR last_case "${cases} - 1")
  foreach(case RANGE ${last_case})
    string(JSON case_name GET "${listing}" testsuites ${suite} testsuite ${case} name)
    set(name "${suite_name}.${case_name}")
    string(APPEND tests "add_test([==[${name}]==]${command} [==[--gtest_filter=${name}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} WORKING_DIRECTORY [==[${DIRECTORY}]==])\n")
  endforeach()
endforeach()
file(WRITE ${LIST} "${tests}")
