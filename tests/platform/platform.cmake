# How the tests start the programs of this build: directly, under wine for the
# 32-bit Windows build, or under qemu-user as an older x86-64 processor. The test
# list uses these names only:
#
#   primes_launcher   the command that goes before a built program to start it
#   add_program_test(NAME <name> COMMAND <command>...)
#                     a test that starts programs of this build
#   emulated_processors, launcher_on_<model>, lanes_on_<model>
#                     processor models to run the program as, the command that
#                     does so, and the vector lanes the program must choose there
#
# Under wine, a machine that cannot execute 32-bit x86 programs reports these
# tests as skipped, with the reason, instead of failed.

set(primes_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
set(primes_gate "")
set(gate_skip_code 77)  # what if_i386_runs.py exits with where 32-bit code cannot run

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
  if(probe_status EQUAL gate_skip_code)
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
  set_tests_properties(wine_start wine_stop PROPERTIES ENVIRONMENT "${wine_environment}"
                                                     SKIP_RETURN_CODE ${gate_skip_code})
endif()

function(add_program_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND")
  add_test(NAME ${arg_NAME} COMMAND ${primes_gate} ${arg_COMMAND})
  if(primes_gate)
    set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}"
                                                SKIP_RETURN_CODE ${gate_skip_code})
  endif()
endfunction()

# qemu-user runs the x86-64 program as an older processor would, up to AVX2.
# These two models print nothing of their own on standard error.
set(emulated_processors "")
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND "avx2" IN_LIST lanes_variants)
  find_program(PRIMES_QEMU qemu-x86_64)
  if(PRIMES_QEMU)
    set(emulated_processors Westmere max)
    set(lanes_on_Westmere sse2)  # no AVX at all
    set(lanes_on_max avx2)       # AVX2, and no AVX-512, which qemu does not emulate
    foreach(model IN LISTS emulated_processors)
      set(launcher_on_${model} ${PRIMES_QEMU} -cpu ${model})
    endforeach()
  else()
    message(STATUS "qemu-x86_64 not found (Debian: qemu-user): the runs on older processor models are left out")
  endif()
endif()
