# Runs a build's tests through its test preset, as many at once as this process may use cores
# (or CTEST_PARALLEL_LEVEL, where set), then says what was skipped, whether or not a test failed,
# and fails after that summary when one did.
#
#   cmake -DPRESET=<test preset> -DSOURCE_DIR=<dir> -DRESULTS=<CTest's JUnit file> -DLEFT_OUT=<file>
#         "-DFULL_RUN=<packages>" -P run_tests.cmake
#
# The test workflows run it as a build step, since a failing test step would end them before the
# summary that explains a skip.

if(DEFINED ENV{CTEST_PARALLEL_LEVEL})
  set(jobs $ENV{CTEST_PARALLEL_LEVEL})
else()
  # nproc counts the cores this process may run on (taskset's); CMake's count ignores that.
  execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE counted
                  ERROR_QUIET)
  if(NOT counted EQUAL 0)
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
endif()

file(REMOVE "${RESULTS}")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --preset ${PRESET} --parallel ${jobs}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE tested)
include(${CMAKE_CURRENT_LIST_DIR}/test_summary.cmake)
if(NOT tested EQUAL 0)
  message(FATAL_ERROR "Some tests failed: their output is above, and CTest's list of them")
endif()
