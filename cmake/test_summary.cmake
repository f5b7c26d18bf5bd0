# Says, after a test run, how many tests were skipped for want of a tool, and how many the
# configure step left out, with the one apt-get line that would run them all. A test that cannot
# run for want of a tool says so in its output as "(Debian package <name>)" or "(Debian packages
# <name>, <name>)".
#
#   cmake -DRESULTS=<CTest's JUnit file> -DLEFT_OUT=<file> "-DFULL_RUN=<packages>" -P test_summary.cmake
#
# run_tests.cmake includes it after each run, with the same variables.
#
# LEFT_OUT holds a line per group of tests the configure step did not register:
# "<count> <package>". FULL_RUN lists every Debian package a full run of this build's tests
# needs: a test left out or skipped for one tool may need others too, so the line names them all
# at once. A test skipped for another reason is named, with the reason it gave.

if(NOT EXISTS "${RESULTS}")
  message(STATUS "No test results in ${RESULTS}: run the tests first")
  return()
endif()
file(READ "${RESULTS}" results)
# Semicolons in the tests' output would split CMake's list.
string(REPLACE ";" "," results "${results}")
string(REPLACE "<testcase " ";" cases "${results}")
list(POP_FRONT cases)  # the suite's header

set(packages ${FULL_RUN})
set(skipped 0)
set(other 0)
set(other_reasons "")
list(LENGTH cases total)
foreach(case IN LISTS cases)
  if(NOT case MATCHES "status=\"notrun\"")
    continue()
  endif()
  if(case MATCHES "\\(Debian packages? ([^)]*)\\)")
    string(REPLACE ", " ";" named "${CMAKE_MATCH_1}")
    list(APPEND packages ${named})
    math(EXPR skipped "${skipped} + 1")
  else()
    math(EXPR other "${other} + 1")
    string(REGEX MATCH "^name=\"([^\"]*)\"" named_case "${case}")
    set(name "${CMAKE_MATCH_1}")
    # GoogleTest's reason follows its "Skipped" line; a script's is the first line it printed.
    if(case MATCHES ": Skipped\n([^\n<]*)")
      set(reason "${CMAKE_MATCH_1}")
    elseif(case MATCHES "<system-out>([^\n<]*)")
      set(reason "${CMAKE_MATCH_1}")
    else()
      set(reason "no reason given")
    endif()
    string(APPEND other_reasons "\n     ${name}: ${reason}")
  endif()
endforeach()

set(left_out 0)
if(EXISTS "${LEFT_OUT}")
  file(STRINGS "${LEFT_OUT}" groups)
  foreach(group IN LISTS groups)
    string(REGEX MATCH "^([0-9]+) (.+)$" parsed "${group}")
    math(EXPR left_out "${left_out} + ${CMAKE_MATCH_1}")
    list(APPEND packages "${CMAKE_MATCH_2}")
  endforeach()
endif()

if(skipped EQUAL 0 AND left_out EQUAL 0 AND other EQUAL 0)
  message(STATUS "Every one of the ${total} tests ran")
  return()
endif()
if(skipped GREATER 0 OR left_out GREATER 0)
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  list(JOIN packages " " install)
  set(also "")
  if(left_out GREATER 0)
    set(also ", and ${left_out} more were left out when the build was configured")
  endif()
  message(STATUS "${skipped} of the ${total} tests were skipped for want of Debian packages${also}; to run them "
                 "all, as root:\n     apt-get install ${install}\n   then run the test command again")
endif()
if(other GREATER 0)
  message(STATUS "${other} more tests were skipped on this machine for other reasons:${other_reasons}")
endif()
