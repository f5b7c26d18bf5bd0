# Everything the cross-built Windows programs need to run under Wine, in one place: a Wine prefix
# of this build's own, made once before the first program runs, and the emulator CMake and CTest
# start them with (cmake/wine_run.sh); and, for the tests, one Wine server for the whole run and
# the tests that drive the exes under Wine from outside. Sets WINE (the wine program, when found).
if(NOT (CMAKE_CROSSCOMPILING AND WIN32) OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(NOT WINE)
  return()
endif()
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all
                                  sh ${PROJECT_SOURCE_DIR}/cmake/wine_run.sh ${WINE})
# Made once, before the first program runs, so that parallel tests never race to make it.
add_custom_command(OUTPUT ${wine_prefix}/system.reg
                   COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                   COMMENT "Making the Wine prefix"
                   VERBATIM)
add_custom_target(wine_prefix DEPENDS ${wine_prefix}/system.reg)

# The Wine server of the tests, and the tests run from outside the exes; sets wine_fixture to the
# test property that a test under Wine needs. Called where the tests are defined.
function(tessolan_wine_tests tests_target)
  add_dependencies(${tests_target} wine_prefix)
  # One Wine server for the whole run, with its background programs started here. Otherwise the
  # first test to start a server starts them too, and they hold that test's output pipe open
  # until the server stops, which with other tests still running can be tens of seconds later.
  # A server left by the build's last Wine program (it lingers a few seconds) or by a run that was
  # cut off keeps a persistent one from starting: it is stopped first, having no client left.
  find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
  add_test(NAME WineServer.Start
           COMMAND sh -c "exec </dev/null >/dev/null 2>&1; \"$0\" -k; \"$0\" -p && exec \"$1\" wineboot"
                   ${WINESERVER} ${WINE})
  set_tests_properties(WineServer.Start PROPERTIES ENVIRONMENT "WINEPREFIX=${wine_prefix};WINEDEBUG=-all"
                                                   FIXTURES_SETUP wine_server)
  add_test(NAME WineServer.Stop COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} ${WINESERVER} -k)
  set_tests_properties(WineServer.Stop PROPERTIES FIXTURES_CLEANUP wine_server)
  set(wine_fixture FIXTURES_REQUIRED wine_server PARENT_SCOPE)

  if(NOT Python3_FOUND)
    message(STATUS "Python 3 not found: no tests of the key wait in a Wine console and of the exes' flushes")
    file(APPEND ${tests_left_out} "2 python3\n")
    return()
  endif()
  # The key wait on a console Wine makes of a pseudo-terminal, and the flushes in the calls the
  # exes make, from Wine's relay trace.
  add_test(NAME KeyWaitOnAConsole
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_console_test.py ${WINE} $<TARGET_FILE:tessolan>)
  add_test(NAME Flushes.WindowsExes
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix}
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_flushes_test.py ${WINE}
                   $<TARGET_FILE:tessolan> $<TARGET_FILE:tessolan-pack>)
  set_tests_properties(KeyWaitOnAConsole Flushes.WindowsExes PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_server)
endfunction()
