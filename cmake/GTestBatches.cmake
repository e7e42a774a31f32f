# Run after a test program is linked (cmake -P): lists its GoogleTest cases and writes a CTest
# file with one test per batch of consecutive cases, each batch one process.
#
#   -DPROGRAM=<executable> -DNAME=<program's name> -DOUTPUT=<CTest file to write>
#   -DWORKING_DIRECTORY=<folder> -DBATCH=<cases per batch>
#   [-DLABELS=<a|b>] [-DCOST=<n>]
#
# A batch is named <program>.<number>:<its suites>, so `ctest -R <suite>` still finds it.
cmake_policy(VERSION 3.25)

foreach(required PROGRAM NAME OUTPUT WORKING_DIRECTORY BATCH)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "GTestBatches.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${listing_errors}")
endif()

# Suite lines end with "." (and may carry a "# TypeParam" note); case lines are indented by two
# spaces (and may carry a "# GetParam()" note).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(cases)
set(suite_of_case)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
  if(line MATCHES "^  ([^ ]+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "${PROGRAM} listed a case before its suite: ${line}")
    endif()
    list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    list(APPEND suite_of_case "${suite}")
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Each value bracket-quoted whole: a list of labels stays one value.
set(properties " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
if(LABELS)
  string(REPLACE "|" ";" labels "${LABELS}")
  string(APPEND properties " LABELS [==[${labels}]==]")
endif()
if(COST)
  string(APPEND properties " COST ${COST}")
endif()

set(content "# Written by GTestBatches.cmake for ${NAME}: one test per batch of its cases.\n")
list(LENGTH cases count)
set(number 0)
set(first 0)
while(first LESS count)
  math(EXPR number "${number} + 1")
  list(SUBLIST cases ${first} ${BATCH} batch)
  list(SUBLIST suite_of_case ${first} ${BATCH} suites)
  list(REMOVE_DUPLICATES suites)
  list(JOIN batch ":" filter)
  list(JOIN suites "," suite_names)
  set(test_name "${NAME}.${number}:${suite_names}")
  string(APPEND content "add_test([==[${test_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND content "set_tests_properties([==[${test_name}]==] PROPERTIES${properties})\n")
  math(EXPR first "${first} + ${BATCH}")
endwhile()
if(count EQUAL 0)
  string(APPEND content "# ${NAME} has no cases to run here.\n")
endif()
file(WRITE "${OUTPUT}" "${content}")
