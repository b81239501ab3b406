# How the tests start the programs of this build: directly, or under wine for
# the 32-bit Windows build. The test list uses these two names only:
#
#   primes_launcher   the command that goes before a built program to start it
#   add_program_test(NAME <name> COMMAND <command>...)
#                     a test that starts programs of this build
#
# Under wine, a machine that cannot execute 32-bit x86 programs reports these
# tests as skipped, with the reason, instead of failed.

set(primes_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
set(primes_gate "")

if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  set(PRIMES_I386_PROBE "" CACHE FILEPATH
      "Program run in place of the built-in 32-bit probe; a 64-bit one pretends that 32-bit code runs")
  set(primes_gate ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/if_i386_runs.py)
  if(PRIMES_I386_PROBE)
    list(APPEND primes_gate --probe ${PRIMES_I386_PROBE})
  endif()
  list(APPEND primes_gate --)
  # The same probe, once now, so that the reason stands in the build log too.
  execute_process(COMMAND ${primes_gate} true WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                  RESULT_VARIABLE probe_status OUTPUT_VARIABLE skip_reason OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(probe_status EQUAL 77)
    message(NOTICE "${skip_reason}")
  endif()

  # One server runs for the whole suite, so that no case pays for starting it;
  # the prefix lives in the build folder. The server and the services that
  # wineboot starts outlive wine_start: their output goes to a log, or CTest
  # would wait for them to close its pipe.
  get_filename_component(wine_bin ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
  set(wine_environment WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all)
  add_test(NAME wine_start
           COMMAND ${primes_gate} sh -c "mkdir -p \"$WINEPREFIX\" && { '${wine_bin}/wineserver' -p && '${wine_bin}/wineboot' --init; } \
                                        </dev/null >wine_start.log 2>&1 || { cat wine_start.log; exit 1; }")
  add_test(NAME wine_stop COMMAND ${primes_gate} ${wine_bin}/wineserver -k)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(wine_start wine_stop PROPERTIES ENVIRONMENT "${wine_environment}" SKIP_RETURN_CODE 77)
endif()

function(add_program_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND")
  add_test(NAME ${arg_NAME} COMMAND ${primes_gate} ${arg_COMMAND})
  if(primes_gate)
    set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}"
                                                SKIP_RETURN_CODE 77)
  endif()
endfunction()
