# Run by cpack before it packs: the files to be packed must hold the Korean
# manual page, which the build leaves out where po4a was not found when it was
# configured. A package without it would be no error anywhere else.
file(GLOB_RECURSE staged RELATIVE ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(FILTER staged INCLUDE REGEX "(^|/)(man/ko/man1/primes\\.1\\.gz|doc/primes\\.ko\\.txt)$")
if(NOT staged)
  message(FATAL_ERROR "the Korean manual page is missing from ${CPACK_TEMPORARY_DIRECTORY}; where po4a was not "
                      "found when the build was configured (Debian: po4a), install it, then configure and build again")
endif()
