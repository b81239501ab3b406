# How the tests start the programs of this build: directly, under wine for the
# Windows builds, under qemu-user for the 64-bit ARM build, or on an
# emulated processor. The test list uses these
# names only:
#
#   primes_launcher   the command that goes before a built program to start it
#   add_program_test(NAME <name> [ON <model>] [MISSING <reason>] COMMAND <command>...)
#                     a test that starts programs of this build; ON runs it on
#                     an emulated processor model. MISSING, where not empty,
#                     names what else the test needs and this machine lacks
#                     (the tool and its Debian package): the test is skipped
#   emulated_processors, launcher_on_<model>, lanes_on_<model>
#                     processor models to run the program as, the command that
#                     goes before the program there, and the vector lanes the
#                     program must choose there
#   all_emulated_on   set where every test of the build runs on that emulated
#                     model, so that the test list leaves out its slowest cases
#   bare_processors, bare_launcher
#                     processor models that bochs emulates with no operating
#                     system (32-bit builds), and the command that runs a
#                     freestanding image there: ${bare_launcher} --cpu <model>
#                     --lanes <lanes> <image>
#
# The Windows builds run under wine, the 64-bit one under wine's 64-bit loader
# directly. Where this machine cannot execute 32-bit x86 programs, each test of
# the 32-bit build runs whole inside an emulated PC whose kernel can
# (emulated_pc.py).
#
# A test that needs a tool is defined whether or not the tool is here, so that
# none drops out of the list, or out of CI, unseen. Where the tool is missing,
# the test prints which, with its Debian package, and ends with skip_code:
# add_program_test decides so, from its MISSING and from the reasons set here,
# primes_launcher_missing (for the build's own launcher) and missing_on_<model>
# (for an emulated processor model).

set(primes_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
set(primes_launcher_missing "")
set(emulated_processors "")
set(all_emulated_on "")
set(skip_code 77)  # a test that cannot run here ends so, and says why

# A test that cannot run here: it says why and ends with skip_code.
function(add_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.argv[1]); sys.exit(${skip_code})"
                                "cannot run here: ${reason}")
endfunction()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  get_filename_component(wine_bin "${CMAKE_CROSSCOMPILING_EMULATOR}" DIRECTORY)
  set(wineboot "'${CMAKE_CROSSCOMPILING_EMULATOR}' wineboot")
  set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
  set(wine_environment WINEPREFIX=${wine_prefix} WINEDEBUG=-all)

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # wine's 64-bit loader runs wherever this x86-64 machine runs: no probe,
    # and no emulated PC.
    set(wine_runs native)
    set(wine_packages wine64)
  else()
    set(wine_packages "wine, wine32")
    set(PRIMES_I386_PROBE "" CACHE FILEPATH
        "Program run in place of the built-in 32-bit probe; a 64-bit one pretends that 32-bit code runs")
    set(probe ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/i386_runs.py)
    if(PRIMES_I386_PROBE)
      list(APPEND probe --probe ${PRIMES_I386_PROBE})
    endif()
    execute_process(COMMAND ${probe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                    RESULT_VARIABLE i386_status OUTPUT_VARIABLE i386_reason OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(emulated_pc ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/emulated_pc.py --cache ${CMAKE_BINARY_DIR}/emulated-pc)
    execute_process(COMMAND ${emulated_pc} --missing RESULT_VARIABLE pc_status OUTPUT_VARIABLE pc_reason
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # In each PC, a wine server that stays up for the whole test, so that no run
    # of the program pays for starting it, and wine's services started up front
    # with their output detached: started by the test's first run, they would
    # hold its output pipe open, and the test would wait for them to end.
    set(with_wine_server sh -c "'${wine_bin}/wineserver' -p && ${wineboot} </dev/null >/dev/null 2>&1 \
                                && exec \"$@\"" sh)

    # Where 32-bit code runs decides the test list, with or without wine.
    if(i386_status EQUAL 0)
      set(wine_runs native)
    elseif(pc_status EQUAL 0)
      set(wine_runs in_emulated_pc)
      set(all_emulated_on max)
    else()
      set(wine_runs nowhere)
      set(primes_launcher_missing "${i386_reason}, and ${pc_reason}")
    endif()
    if(wine_runs STREQUAL "in_emulated_pc" AND CMAKE_CROSSCOMPILING_EMULATOR)
      message(NOTICE "${i386_reason}: the tests of primes.exe run under wine inside an emulated PC")
    endif()
    # The other processor models need the PC, wherever 32-bit code runs.
    foreach(model IN ITEMS Westmere max)
      if(NOT model STREQUAL all_emulated_on)
        list(APPEND emulated_processors ${model})
        if(NOT pc_status EQUAL 0)
          set(missing_on_${model} "${pc_reason}")
        endif()
      endif()
    endforeach()
  endif()
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(primes_launcher_missing "wine not found (Debian: ${wine_packages})")
  endif()
  if(primes_launcher_missing)
    message(NOTICE "${primes_launcher_missing}: the tests that run primes.exe cannot run here")
  endif()

  # The wine prefix, made once for the whole suite, in the build folder.
  if(primes_launcher_missing)
    add_skipped_test(wine_start "${primes_launcher_missing}")
  elseif(wine_runs STREQUAL "native")
    # One server runs for the whole suite. It and the services that wineboot
    # starts outlive wine_start: their output goes to a log, or CTest would wait
    # for them to close its pipe.
    add_test(NAME wine_start
             COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && { '${wine_bin}/wineserver' -p && ${wineboot} --init; } \
                            </dev/null >wine_start.log 2>&1 || { cat wine_start.log; exit 1; }")
    add_test(NAME wine_stop COMMAND ${wine_bin}/wineserver -k)
    set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_environment}")
  elseif(wine_runs STREQUAL "in_emulated_pc")
    # Made inside the PC in memory, then copied out whole: wine writing its many
    # files one by one through the shared folder takes minutes longer.
    add_test(NAME wine_start
             COMMAND ${emulated_pc} --keep ${wine_prefix} --
                     sh -c "export WINEPREFIX=$(mktemp -d) && ${wineboot} --init >/dev/null 2>&1 \
                            && '${wine_bin}/wineserver' -w && find '${wine_prefix}' -mindepth 1 -delete \
                            && cp -a \"$WINEPREFIX\"/. '${wine_prefix}'")
  endif()
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_environment}")
endif()

function(add_program_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;ON;MISSING" "COMMAND")
  if(NOT arg_ON)
    set(arg_ON ${all_emulated_on})
  endif()
  foreach(reason IN ITEMS "${primes_launcher_missing}" "${missing_on_${arg_ON}}" "${arg_MISSING}")
    if(NOT reason STREQUAL "")
      add_skipped_test(${arg_NAME} "${reason}")
      return()
    endif()
  endforeach()
  if(NOT DEFINED wine_runs)
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
    return()
  endif()
  if(arg_ON)
    add_test(NAME ${arg_NAME} COMMAND ${emulated_pc} --cpu ${arg_ON} -- ${with_wine_server} ${arg_COMMAND})
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}")
endfunction()

# qemu-user runs the x86-64 program as an older processor would, up to AVX2.
# These two models print nothing of their own on standard error.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND "avx2" IN_LIST lanes_variants)
  set(emulated_processors Westmere max)
  find_program(PRIMES_QEMU qemu-x86_64)
  if(NOT PRIMES_QEMU)
    set(qemu_missing "qemu-x86_64 not found (Debian: qemu-user)")
    message(STATUS "${qemu_missing}: the runs on older processor models cannot run here")
  endif()
  foreach(model IN LISTS emulated_processors)
    if(PRIMES_QEMU)
      set(launcher_on_${model} ${PRIMES_QEMU} -cpu ${model})
    else()
      set(missing_on_${model} "${qemu_missing}")
    endif()
  endforeach()
elseif(DEFINED wine_runs)
  foreach(model IN LISTS emulated_processors all_emulated_on)
    set(launcher_on_${model} ${primes_launcher})
  endforeach()
elseif(CMAKE_CROSSCOMPILING AND processor_family STREQUAL "arm64")
  # The 64-bit ARM build: every test on an in-order core, a Cortex-A53, and the
  # unit and Behaviour tests again on qemu's model with every feature it has.
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(primes_launcher_missing "qemu-aarch64 not found (Debian: qemu-user)")
    message(STATUS "${primes_launcher_missing}: the tests that run the program cannot run here")
  endif()
  set(all_emulated_on cortex-a53)
  set(emulated_processors max)
  set(arm_lanes scalar)  # a build without lanes
  if("neon" IN_LIST lanes_variants)
    set(arm_lanes neon)  # every 64-bit ARM core has NEON
  endif()
  foreach(model IN LISTS all_emulated_on emulated_processors)
    set(launcher_on_${model} ${CMAKE_CROSSCOMPILING_EMULATOR} -cpu ${model})
    set(lanes_on_${model} ${arm_lanes})
  endforeach()
  set(primes_launcher ${launcher_on_${all_emulated_on}})
endif()
if(processor_family STREQUAL "x86")
  set(lanes_on_Westmere sse2)  # no AVX at all
  set(lanes_on_max avx2)       # AVX2 and FMA, and no AVX-512, which qemu does not emulate
endif()

# bochs runs 32-bit code on a bare processor, with or without AVX-512, and
# needs nothing of this machine's kernel.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND "avx512" IN_LIST lanes_variants)
  set(bare_processors corei7_skylake_x corei7_haswell_4770)
  set(bare_launcher ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bochs.py)
endif()
set(lanes_on_corei7_skylake_x avx512)
set(lanes_on_corei7_haswell_4770 avx2)  # AVX2 and FMA, no AVX-512
