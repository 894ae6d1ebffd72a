# Writes the CTest tests of one unit-test executable (run after it is built):
#   cmake -D EXE=<program> -D OUT=<file.cmake> -D LABELS=<labels> [-D CASE_SUITES=<suite>,...]
#         [-D PREFIX=<text>] -P quarn_test_list.cmake
# A test suite is one CTest test that runs all its cases in one process, so
# that a program with a sanitizer's start-up cost starts once a suite rather
# than once a case; gtest names the failing case in the output. The cases of
# a value-parameterised suite (Prefix/Suite) stay tests of their own: there
# each case is a page or file drawn and compared, long enough alone. So are
# the cases of the suites CASE_SUITES names. PREFIX goes before each test's
# name (a second tree's run of the same program, in the same CTest run).
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests exited with ${rc}")
endif()
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" CASE_SUITES "${CASE_SUITES}")
set(tests "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_0-9/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(per_case OFF)
    if(suite MATCHES "/" OR suite IN_LIST CASE_SUITES)
      set(per_case ON)
    endif()
    if(NOT per_case)
      list(APPEND tests "${suite}|${suite}.*|suite")
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    set(test_case "${CMAKE_MATCH_1}")
    if(per_case)
      list(APPEND tests "${suite}.${test_case}|${suite}.${test_case}|case")
    endif()
  endif()
endforeach()
set(content "")
foreach(entry IN LISTS tests)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 filter)
  list(GET parts 2 kind)
  # A case that skips shows as skipped; a suite passes when none of its
  # cases fails, whatever some of them skipped.
  set(skip "")
  if(kind STREQUAL "case")
    set(skip " SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=]")
  endif()
  string(APPEND content
    "add_test([=[${PREFIX}${name}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${PREFIX}${name}]=] PROPERTIES LABELS [=[${LABELS}]=] ENVIRONMENT QT_QPA_PLATFORM=offscreen${skip})\n")
endforeach()
file(WRITE "${OUT}" "${content}")
