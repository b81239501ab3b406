# Read by cpack before it packs. Every time that goes into a package is
# SOURCE_DATE_EPOCH, as reproducible-builds.org describes: where the builder
# has not set it, the date of the changelog's last entry, as dpkg-buildpackage
# sets it. Every build has the changelog, whatever is installed (a clone or a
# tarball, with or without git), so one source gives the same bytes, whenever
# and wherever it is built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS ${CPACK_PRIMES_SOURCE_DIR}/doc/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
  execute_process(COMMAND date -d ${date} +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
